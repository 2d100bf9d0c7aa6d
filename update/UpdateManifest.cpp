#include "update/UpdateChecker.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstring>
#include <limits>
#include <string>

namespace zevavorevi::update
{

namespace
{
constexpr const char* formatTag = "kel-update-manifest/1";
constexpr juce::int64 largestInstaller = 4294967296LL;

using ManifestResult = UpdateChecker::ManifestResult;

ManifestResult failure (int code, const juce::String& message)
{
    ManifestResult result;
    result.error = code;
    result.message = message;
    return result;
}

// The outer document comes unsigned from the network: its keys go into a sorted map, so
// that a reply of many keys costs no more to read than its size. The signed payload keeps
// its key order, in which products and installers are read. A key given twice keeps its
// last value (in the payload, at its first place).
using OuterJson = nlohmann::json;
using PayloadJson = nlohmann::ordered_json;

// Deeper than any update list is. Nothing deeper is kept, so nothing that copies, frees
// or walks a value recursively ever meets a deep one.
constexpr int deepestNesting = 16;

// Strict JSON in valid UTF-8, read by a parser that keeps its own stack instead of
// recursing. Also refused: nesting deeper than deepestNesting, and text holding U+0000,
// which a juce::String would cut short. Anything refused reads as null.
template <typename Json>
Json readJson (const char* data, size_t size)
{
    using Event = nlohmann::json::parse_event_t;
    bool refused = false;

    auto value = Json::parse (
        data, data + size, [&refused] (int depth, Event event, Json& parsed) {
            if ((event == Event::object_start || event == Event::array_start) && depth >= deepestNesting)
                refused = true;
            else if ((event == Event::key || event == Event::value) && parsed.is_string()
                     && parsed.template get_ref<const std::string&>().find ('\0') != std::string::npos)
                refused = true;

            return ! refused;
        },
        false);

    if (refused || value.is_discarded())
        return {};

    return value;
}

template <typename Json>
const Json* member (const Json& object, const char* key)
{
    const auto found = object.find (key);
    return found != object.end() ? &*found : nullptr;
}

juce::String toJuceString (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Read as text: what juce::var makes of the same JSON value (true reads as "1", 2 as
// "2"); an absent key and null read as empty text.
template <typename Json>
juce::String readText (const Json& object, const char* key)
{
    const auto* value = member (object, key);

    if (value == nullptr)
        return {};

    switch (value->type())
    {
        case nlohmann::json::value_t::string:
            return toJuceString (value->template get_ref<const std::string&>());
        case nlohmann::json::value_t::boolean:
            return juce::var (value->template get<bool>()).toString();
        case nlohmann::json::value_t::number_integer:
            return juce::String (value->template get<juce::int64>());
        case nlohmann::json::value_t::number_unsigned:
            return juce::String (value->template get<juce::uint64>());
        case nlohmann::json::value_t::number_float:
            return juce::var (value->template get<double>()).toString();
        case nlohmann::json::value_t::array:
            return juce::var (juce::Array<juce::var>()).toString();
        case nlohmann::json::value_t::object:
            return juce::var (new juce::DynamicObject()).toString();
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
        default:
            return {};
    }
}

// Only whole JSON numbers count; a fraction, a string or a number past 64 bits reads as 0.
juce::int64 readSize (const PayloadJson& installer)
{
    const auto* value = member (installer, "size");

    if (value == nullptr || ! value->is_number_integer())
        return 0;

    if (value->is_number_unsigned() && value->get<juce::uint64>() > (juce::uint64) std::numeric_limits<juce::int64>::max())
        return 0;

    return value->get<juce::int64>();
}

// A page address goes to the system's opener, which may pass it through a shell:
// only characters a plain web address needs, none a shell reads inside quotes.
bool isPlainPageAddress (const juce::String& page)
{
    return page.startsWith ("https://")
           && page.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!&()*+,;=%");
}

// The JSON integer 1 itself: not 1.0, "1" or true.
bool isSchemaOne (const PayloadJson* schema)
{
    return schema != nullptr && schema->is_number_unsigned() && schema->get<juce::uint64>() == 1;
}

bool isLowerHex64 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

// Empty text is not decoded; it simply gives no bytes.
bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
{
    if (text.isEmpty())
        return true;

    juce::MemoryOutputStream stream (out, false);
    return juce::Base64::convertFromBase64 (stream, text);
}
}

bool verifyEd25519 (const juce::uint8* signature, const juce::uint8* publicKey,
                    const void* message, size_t messageSize)
{
    // sodium_init is thread-safe and idempotent; verification needs no random source,
    // but the library wants to be initialised before first use.
    if (sodium_init() < 0)
        return false;

    return crypto_sign_ed25519_verify_detached (signature, static_cast<const unsigned char*> (message),
                                                messageSize, publicKey)
           == 0;
}

UpdateChecker::ManifestResult parseManifest (const juce::String& reply, const juce::uint8* publicKey)
{
    // The reply's bytes as they came: getNumBytesAsUTF8 would count decoded characters.
    const auto* replyBytes = reply.toRawUTF8();
    const auto outer = readJson<OuterJson> (replyBytes, std::strlen (replyBytes));
    const auto* payloadText = member (outer, "payload");

    if (! outer.is_object() || readText (outer, "format") != formatTag || payloadText == nullptr || ! payloadText->is_string())
        return failure (ManifestResult::notAnUpdateList, "not a Kel Samples update manifest");

    if (readText (outer, "signature").isEmpty())
        return failure (ManifestResult::notSigned, "the update list is not signed");

    juce::MemoryBlock payload;

    if (! decodeBase64 (readText (outer, "payload"), payload) || payload.isEmpty())
        return failure (ManifestResult::notAnUpdateList, "the update list's payload is not base64");

    juce::MemoryBlock signature;

    if (! decodeBase64 (readText (outer, "signature"), signature) || signature.getSize() != 64)
        return failure (ManifestResult::badSignature, "the update list's signature is malformed");

    juce::MemoryBlock message;
    message.append (formatTag, std::strlen (formatTag));
    message.append ("\n", 1);
    message.append (payload.getData(), payload.getSize());

    if (! verifyEd25519 (static_cast<const juce::uint8*> (signature.getData()), publicKey,
                         message.getData(), message.getSize()))
        return failure (ManifestResult::badSignature, "the update list's signature does not verify");

    // From here on the payload is the signed one.
    const auto body = readJson<PayloadJson> (static_cast<const char*> (payload.getData()), payload.getSize());

    if (! body.is_object() || ! isSchemaOne (member (body, "schema")))
        return failure (ManifestResult::unusablePayload, "unknown update list schema");

    UpdateChecker::Manifest manifest;
    manifest.issued = readText (body, "issued");

    if (const auto* hosts = member (body, "allowed_hosts"); hosts != nullptr && hosts->is_array())
        for (const auto& entry : *hosts)
            if (entry.is_string())
                if (const auto host = toJuceString (entry.get_ref<const std::string&>()); host.isNotEmpty() && asciiLowerCase (host) == host)
                    manifest.allowedHosts.add (host);

    if (manifest.allowedHosts.isEmpty())
        return failure (ManifestResult::unusablePayload, "the update list names no download hosts");

    const auto* products = member (body, "products");

    if (products == nullptr || ! products->is_object())
        return failure (ManifestResult::unusablePayload, "the update list has no products");

    for (auto property = products->begin(); property != products->end(); ++property)
    {
        const auto id = toJuceString (property.key());
        const auto& entry = property.value();

        UpdateChecker::Product product;
        product.id = id;
        product.name = readText (entry, "name");
        product.notes = readText (entry, "notes");
        product.page = readText (entry, "page");
        const auto version = parseVersion (readText (entry, "version"));

        if (! version.has_value() || product.name.isEmpty())
            return failure (ManifestResult::unusablePayload, id + ": no name or version");

        product.version = *version;

        if (product.page.isNotEmpty() && ! product.page.startsWith ("https://"))
            return failure (ManifestResult::unusablePayload, id + ": the page is not https");

        if (product.page.isNotEmpty() && ! isPlainPageAddress (product.page))
            return failure (ManifestResult::unusablePayload, id + ": the page is not a plain web address");

        const auto* platforms = member (entry, "platforms");

        if (platforms == nullptr || ! platforms->is_object())
            return failure (ManifestResult::unusablePayload, id + ": no platforms");

        for (auto platformProperty = platforms->begin(); platformProperty != platforms->end(); ++platformProperty)
        {
            const auto key = toJuceString (platformProperty.key());
            const auto label = id + " " + key;
            const auto& installer = platformProperty.value();

            UpdateChecker::Platform platform;
            platform.url = readText (installer, "url");
            platform.sha256 = readText (installer, "sha256");
            platform.minOs = readText (installer, "min_os");
            platform.size = readSize (installer);

            if (! isAllowedUrl (platform.url, manifest.allowedHosts))
                return failure (ManifestResult::unusablePayload, label + ": the installer is not https on an allowed host");
            if (platform.size < 1 || platform.size > largestInstaller)
                return failure (ManifestResult::unusablePayload, label + ": no size");
            if (! isLowerHex64 (platform.sha256))
                return failure (ManifestResult::unusablePayload, label + ": no sha256");
            if (platform.minOs.isNotEmpty() && ! parseVersion (platform.minOs).has_value())
                return failure (ManifestResult::unusablePayload, label + ": min_os is not a version");

            product.platforms[key] = platform;
        }

        manifest.products[id] = product;
    }

    ManifestResult result;
    result.manifest = std::move (manifest);
    return result;
}

UpdateChecker::CheckResult pickUpdate (const UpdateChecker::Manifest& manifest, const juce::String& productKey,
                                       const std::vector<int>& currentVersion, const juce::String& platformKey,
                                       const std::optional<std::vector<int>>& osVersion)
{
    using Kind = UpdateChecker::CheckResult::Kind;

    UpdateChecker::CheckResult result;
    result.kind = Kind::notListed;
    result.currentVersion = currentVersion;

    const auto found = manifest.products.find (productKey);

    if (found == manifest.products.end())
        return result;

    result.product = found->second;

    if (compareVersions (result.product.version, currentVersion) <= 0)
    {
        result.kind = Kind::upToDate;
        return result;
    }

    const auto installer = result.product.platforms.find (platformKey);

    if (installer == result.product.platforms.end())
    {
        result.kind = Kind::noInstaller;
        return result;
    }

    result.platform = installer->second;

    if (osVersion.has_value() && result.platform.minOs.isNotEmpty())
    {
        if (const auto minimum = parseVersion (result.platform.minOs))
        {
            if (compareVersions (*osVersion, *minimum) < 0)
            {
                result.kind = Kind::needsNewerOs;
                return result;
            }
        }
    }

    result.kind = Kind::available;
    return result;
}

std::optional<std::vector<int>> parseVersion (const juce::String& text)
{
    auto trimmed = text.trim();

    if (trimmed.startsWithChar ('v') || trimmed.startsWithChar ('V'))
        trimmed = trimmed.substring (1);

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.startsWithChar ('.')
        || trimmed.endsWithChar ('.') || trimmed.contains (".."))
        return std::nullopt;

    juce::StringArray parts;
    parts.addTokens (trimmed, ".", "");

    if (parts.size() < 1 || parts.size() > 4)
        return std::nullopt;

    std::vector<int> version;

    for (const auto& part : parts)
    {
        if (part.length() > 6)
            return std::nullopt;

        version.push_back (part.getIntValue());
    }

    return version;
}

int compareVersions (const std::vector<int>& a, const std::vector<int>& b)
{
    const auto length = std::max (a.size(), b.size());

    for (size_t i = 0; i < length; ++i)
    {
        const auto x = i < a.size() ? a[i] : 0;
        const auto y = i < b.size() ? b[i] : 0;

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

juce::String versionToString (const std::vector<int>& version)
{
    juce::StringArray parts;

    for (auto part : version)
        parts.add (juce::String (part));

    return parts.joinIntoString (".");
}

std::optional<std::vector<int>> getOsVersion()
{
    juce::StringArray words;
    words.addTokens (juce::SystemStats::getOperatingSystemName(), " ", "");

    for (int i = words.size(); --i >= 0;)
        if (juce::CharacterFunctions::isDigit (words[i][0]))
            return parseVersion (words[i]);

    return std::nullopt;
}

juce::String asciiLowerCase (const juce::String& text)
{
    juce::String lower;
    lower.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c >= 0x80)
            return {};

        lower += (c >= 'A' && c <= 'Z') ? static_cast<juce::juce_wchar> (c + ('a' - 'A')) : c;
    }

    return lower;
}

bool isAllowedUrl (const juce::String& url, const juce::StringArray& allowedHosts)
{
    if (! url.startsWith ("https://"))
        return false;

    auto authority = url.fromFirstOccurrenceOf ("://", false, false);
    authority = authority.upToFirstOccurrenceOf ("/", false, false);
    authority = authority.upToFirstOccurrenceOf ("?", false, false);
    authority = authority.upToFirstOccurrenceOf ("#", false, false);

    if (authority.isEmpty() || authority.containsAnyOf ("@\\ %") || url.containsAnyOf ("\r\n\t "))
        return false;

    // Host names are compared as ASCII only, lower-cased byte by byte: the C library's
    // case mapping follows the locale and maps some non-ASCII letters onto ASCII ones.
    auto host = asciiLowerCase (authority);
    juce::String port;
    bool hasPort = false;

    if (host.containsChar (':'))
    {
        hasPort = true;
        port = host.fromLastOccurrenceOf (":", false, false);
        host = host.upToLastOccurrenceOf (":", false, false);

        if (port.isEmpty() || ! port.containsOnly ("0123456789"))
            return false;
    }

    if (hasPort && port != "443")
        return false;

    return host.isNotEmpty() && allowedHosts.contains (host);
}

} // namespace zevavorevi::update
