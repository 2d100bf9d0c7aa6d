#include "update/UpdateChecker.h"

#include <sodium.h>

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

juce::String readText (const juce::var& object, const char* key)
{
    return object.getProperty (key, juce::var()).toString();
}

// Only whole JSON numbers count; a fraction or a string reads as 0.
juce::int64 readSize (const juce::var& object)
{
    const auto value = object.getProperty ("size", juce::var());
    return (value.isInt() || value.isInt64()) ? static_cast<juce::int64> (value) : 0;
}

// A page address goes to the system's opener, which may pass it through a shell:
// only characters a plain web address needs, none a shell reads inside quotes.
bool isPlainPageAddress (const juce::String& page)
{
    return page.startsWith ("https://")
           && page.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!&()*+,;=%");
}

// Read before converting: a number far outside int's range is undefined to cast.
bool isSchemaOne (const juce::var& schema)
{
    if (schema.isDouble())
        return static_cast<double> (schema) == 1.0;

    if (schema.isInt64())
        return static_cast<juce::int64> (schema) == 1;

    return static_cast<int> (schema) == 1;
}

bool isLowerHex64 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

// Deeper than any update list is; JUCE's reader recurses once per level, and a
// worker thread's stack (smaller on Windows) runs out long before 100,000 levels.
constexpr int deepestNesting = 16;

// JUCE's JSON reader gathers an integer's digits in 64 bits without an overflow
// check, which is undefined behaviour past 18 digits. No update list needs such a
// number or such nesting, so text that holds either outside a string is not read at all.
juce::var parseJson (const juce::String& text)
{
    juce::juce_wchar quote = 0, previous = 0;
    bool escaped = false;
    int digits = 0, exponentDigits = -1, depth = 0;

    // Read the characters exactly as JUCE's reader does (getAndAdvance, which also
    // turns stray bytes of malformed UTF-8 into characters and stops at the end).
    auto p = text.getCharPointer();

    for (auto c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
    {
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }

        // JUCE's reader takes both quote marks.
        if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > deepestNesting)
            return {};
        else if (c == ']' || c == '}')
            --depth;

        const auto isDigit = c >= '0' && c <= '9';

        // An exponent's digits are gathered in an int: at most 9 of them.
        if (isDigit && exponentDigits >= 0)
        {
            if (++exponentDigits > 9)
                return {};
        }
        else if ((c == 'e' || c == 'E') && (digits > 0 || previous == '.'))
            exponentDigits = 0;
        else if (! ((c == '+' || c == '-') && exponentDigits == 0 && (previous == 'e' || previous == 'E')))
            exponentDigits = -1;

        digits = isDigit ? digits + 1 : 0;
        previous = c;

        if (digits > 18)
            return {};
    }

    return juce::JSON::parse (text);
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
    const auto outer = parseJson (reply);

    const auto* outerObject = outer.getDynamicObject();

    if (outerObject == nullptr || readText (outer, "format") != formatTag || ! outer.getProperty ("payload", {}).isString())
        return failure (ManifestResult::notAnUpdateList, "not a Kel Samples update manifest");

    if (! outerObject->hasProperty ("signature") || readText (outer, "signature").isEmpty())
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
    const auto body = parseJson (payload.toString());

    if (! body.isObject() || ! isSchemaOne (body.getProperty ("schema", {})))
        return failure (ManifestResult::unusablePayload, "unknown update list schema");

    UpdateChecker::Manifest manifest;
    manifest.issued = readText (body, "issued");

    if (const auto* hosts = body.getProperty ("allowed_hosts", {}).getArray())
        for (const auto& entry : *hosts)
            if (entry.isString())
                if (const auto host = entry.toString(); host.isNotEmpty() && asciiLowerCase (host) == host)
                    manifest.allowedHosts.add (host);

    if (manifest.allowedHosts.isEmpty())
        return failure (ManifestResult::unusablePayload, "the update list names no download hosts");

    auto* products = body.getProperty ("products", {}).getDynamicObject();

    if (products == nullptr || body.getProperty ("products", {}).isArray())
        return failure (ManifestResult::unusablePayload, "the update list has no products");

    for (const auto& property : products->getProperties())
    {
        const auto id = property.name.toString();
        const auto& entry = property.value;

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

        auto* platforms = entry.getProperty ("platforms", {}).getDynamicObject();

        if (platforms == nullptr || entry.getProperty ("platforms", {}).isArray())
            return failure (ManifestResult::unusablePayload, id + ": no platforms");

        for (const auto& platformProperty : platforms->getProperties())
        {
            const auto key = platformProperty.name.toString();
            const auto label = id + " " + key;
            const auto& installer = platformProperty.value;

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
