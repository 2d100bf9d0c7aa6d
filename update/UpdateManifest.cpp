#include "update/UpdateChecker.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// A JSON value as the reader keeps it. Objects keep their members in order, a key given
// twice keeps its last value at its first place; arrays keep their elements with empty
// keys. Below the depth that the reader looks at, a container keeps only its kind.
struct Value
{
    enum class Kind : unsigned char
    {
        null,
        boolean,
        integer,
        whole,
        real,
        string,
        array,
        object
    };

    Kind kind = Kind::null;

    union
    {
        bool flag;
        juce::int64 integer;
        juce::uint64 whole;
        double real = 0.0;
    };

    std::string text;
    std::vector<std::pair<std::string, Value>> members;

    bool isObject() const { return kind == Kind::object; }
    bool isArray() const { return kind == Kind::array; }
    bool isString() const { return kind == Kind::string; }
};

// Deeper than any update list is. Nothing deeper is read.
constexpr int deepestNesting = 16;

// What of a document is kept: values down to depth (deeper containers only as their
// kind), and of the top object only the members that are read.
struct Shape
{
    int depth;
    std::initializer_list<const char*> topKeys;

    bool isTopKey (const std::string& key) const
    {
        for (const auto* k : topKeys)
            if (key == k)
                return true;

        return false;
    }
};

// Builds a Value from the library's events, each in constant time, so that a reply of
// any shape costs about its size: no event looks at a parent or its siblings. Refuses
// nesting deeper than deepestNesting and text holding U+0000 (a juce::String would cut
// it short), and stops once the job is cancelled.
class ValueBuilder
{
public:
    using Json = nlohmann::json;

    ValueBuilder (const Shape& shapeToKeep, const std::atomic<bool>* cancelledFlag)
        : shape (shapeToKeep), cancelled (cancelledFlag)
    {
    }

    Value result;
    bool wasCancelled = false;

    bool null() { return add (Value {}); }

    bool boolean (bool b)
    {
        Value v;
        v.kind = Value::Kind::boolean;
        v.flag = b;
        return add (std::move (v));
    }

    bool number_integer (Json::number_integer_t n)
    {
        Value v;
        v.kind = Value::Kind::integer;
        v.integer = n;
        return add (std::move (v));
    }

    bool number_unsigned (Json::number_unsigned_t n)
    {
        Value v;
        v.kind = Value::Kind::whole;
        v.whole = n;
        return add (std::move (v));
    }

    bool number_float (Json::number_float_t n, const Json::string_t&)
    {
        Value v;
        v.kind = Value::Kind::real;
        v.real = n;
        return add (std::move (v));
    }

    bool string (Json::string_t& s)
    {
        if (s.find ('\0') != std::string::npos)
            return false;

        Value v;
        v.kind = Value::Kind::string;
        v.text = std::move (s);
        return add (std::move (v));
    }

    bool binary (Json::binary_t&) { return false; }

    bool key (Json::string_t& k)
    {
        if (k.find ('\0') != std::string::npos || stopped())
            return false;

        pendingKey = std::move (k);
        return true;
    }

    bool start_object (std::size_t) { return open (Value::Kind::object); }
    bool start_array (std::size_t) { return open (Value::Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Frame
    {
        Value value;
        bool keeps = false;
        // Where each key stands, once the object has more members than a look along them
        // costs. Ordered, not hashed: keys that share a hash are cheap to make for a hash
        // of fixed seed, and would make each look-up walk all of them.
        std::map<std::string, size_t> index;
    };

    static constexpr size_t indexFrom = 8;

    bool stopped()
    {
        if (cancelled != nullptr && cancelled->load (std::memory_order_relaxed))
            wasCancelled = true;

        return wasCancelled;
    }

    bool open (Value::Kind kind)
    {
        if ((int) frames.size() >= deepestNesting || stopped())
            return false;

        Frame frame;
        frame.value.kind = kind;
        // A document whose top is an array is refused whole: it keeps nothing.
        frame.keeps = (int) frames.size() < shape.depth && ! (frames.empty() && kind == Value::Kind::array)
                      && ! (frames.size() == 1 && ! shape.isTopKey (pendingKey));
        frames.push_back (std::move (frame));
        keys.push_back (std::move (pendingKey));
        pendingKey.clear();
        return true;
    }

    bool close()
    {
        auto value = std::move (frames.back().value);
        frames.pop_back();
        pendingKey = std::move (keys.back());
        keys.pop_back();
        return add (std::move (value));
    }

    bool add (Value&& v)
    {
        if (stopped())
            return false;

        if (frames.empty())
        {
            result = std::move (v);
            return true;
        }

        auto& frame = frames.back();

        if (! frame.keeps || (frames.size() == 1 && ! shape.isTopKey (pendingKey)))
            return true;

        auto& members = frame.value.members;

        if (frame.value.kind == Value::Kind::array)
        {
            members.emplace_back (std::string(), std::move (v));
            return true;
        }

        if (members.size() < indexFrom)
        {
            for (auto& member : members)
            {
                if (member.first == pendingKey)
                {
                    member.second = std::move (v);
                    return true;
                }
            }
        }
        else
        {
            if (frame.index.empty())
                for (size_t i = 0; i < members.size(); ++i)
                    frame.index.emplace (members[i].first, i);

            const auto [at, isNew] = frame.index.emplace (pendingKey, members.size());

            if (! isNew)
            {
                members[at->second].second = std::move (v);
                return true;
            }
        }

        members.emplace_back (std::move (pendingKey), std::move (v));
        pendingKey.clear();
        return true;
    }

    const Shape& shape;
    const std::atomic<bool>* cancelled;
    std::vector<Frame> frames;
    std::vector<std::string> keys;
    std::string pendingKey;
};

enum class Read
{
    fine,
    refused,
    cancelled
};

// Strict JSON in valid UTF-8, every byte of it: a NUL, which the library would take for
// the end of the text, is refused like any other byte that is not JSON. Values deeper
// than the shape's depth are kept only as their kind.
Read readJson (const char* data, size_t size, const Shape& shape, const std::atomic<bool>* cancelled, Value& out)
{
    // No bytes are no JSON (and may come without a buffer, which memchr must not get).
    if (size == 0 || std::memchr (data, 0, size) != nullptr)
        return Read::refused;

    ValueBuilder builder (shape, cancelled);

    if (! nlohmann::json::sax_parse (data, data + size, &builder, nlohmann::json::input_format_t::json, true, false))
        return builder.wasCancelled ? Read::cancelled : Read::refused;

    out = std::move (builder.result);
    return Read::fine;
}

const Value* member (const Value& object, const char* key)
{
    if (! object.isObject())
        return nullptr;

    for (const auto& m : object.members)
        if (m.first == key)
            return &m.second;

    return nullptr;
}

juce::String toJuceString (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Read as text: what juce::var makes of the same JSON value (true reads as "1", 2 as
// "2"); an absent key and null read as empty text.
juce::String readText (const Value& object, const char* key)
{
    const auto* value = member (object, key);

    if (value == nullptr)
        return {};

    switch (value->kind)
    {
        case Value::Kind::string:
            return toJuceString (value->text);
        case Value::Kind::boolean:
            return juce::var (value->flag).toString();
        case Value::Kind::integer:
            return juce::String (value->integer);
        case Value::Kind::whole:
            return juce::String (value->whole);
        case Value::Kind::real:
            return juce::var (value->real).toString();
        case Value::Kind::array:
            return juce::var (juce::Array<juce::var>()).toString();
        case Value::Kind::object:
            return juce::var (new juce::DynamicObject()).toString();
        case Value::Kind::null:
        default:
            return {};
    }
}

// Only whole JSON numbers count; a fraction, a string or a number past 64 bits reads as 0.
juce::int64 readSize (const Value& installer)
{
    const auto* value = member (installer, "size");

    if (value == nullptr)
        return 0;

    if (value->kind == Value::Kind::integer)
        return value->integer;

    if (value->kind == Value::Kind::whole && value->whole <= (juce::uint64) std::numeric_limits<juce::int64>::max())
        return (juce::int64) value->whole;

    return 0;
}

// A page address goes to the system's opener, which may pass it through a shell:
// only characters a plain web address needs, none a shell reads inside quotes.
bool isPlainPageAddress (const juce::String& page)
{
    return page.startsWith ("https://")
           && page.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!&()*+,;=%");
}

// The JSON integer 1 itself: not 1.0, "1" or true.
bool isSchemaOne (const Value* schema)
{
    return schema != nullptr && schema->kind == Value::Kind::whole && schema->whole == 1;
}

bool isLowerHex64 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

bool isSet (const std::atomic<bool>* flag)
{
    return flag != nullptr && flag->load (std::memory_order_relaxed);
}

// The host that the URL policy compares with the allowed hosts: the address's host in
// lower case, if the address is https on port 443 without user information, else empty.
juce::String policyHost (const juce::String& url)
{
    if (! url.startsWith ("https://"))
        return {};

    auto authority = url.fromFirstOccurrenceOf ("://", false, false);
    authority = authority.upToFirstOccurrenceOf ("/", false, false);
    authority = authority.upToFirstOccurrenceOf ("?", false, false);
    authority = authority.upToFirstOccurrenceOf ("#", false, false);

    if (authority.isEmpty() || authority.containsAnyOf ("@\\ %") || url.containsAnyOf ("\r\n\t "))
        return {};

    // Host names are compared as ASCII only, lower-cased byte by byte: the C library's
    // case mapping follows the locale and maps some non-ASCII letters onto ASCII ones.
    auto host = asciiLowerCase (authority);

    if (host.containsChar (':'))
    {
        const auto port = host.fromLastOccurrenceOf (":", false, false);
        host = host.upToLastOccurrenceOf (":", false, false);

        if (port != "443")
            return {};
    }

    return host;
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

UpdateChecker::ManifestResult parseManifest (const void* reply, size_t size, const juce::uint8* publicKey,
                                             const std::atomic<bool>* cancelled, const std::function<void()>& afterReading)
{
    // The outer document needs its own members only; the payload down to the installers'.
    static const Shape outerShape { 1, { "format", "payload", "signature" } };
    static const Shape payloadShape { 5, { "schema", "issued", "allowed_hosts", "products" } };

    Value outer;
    const auto outerRead = readJson (static_cast<const char*> (reply), size, outerShape, cancelled, outer);

    if (outerRead == Read::cancelled)
        return failure (ManifestResult::cancelled, "cancelled");

    const auto* payloadText = member (outer, "payload");

    if (outerRead != Read::fine || ! outer.isObject() || readText (outer, "format") != formatTag || payloadText == nullptr
        || ! payloadText->isString())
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
    Value body;
    const auto bodyRead = readJson (static_cast<const char*> (payload.getData()), payload.getSize(), payloadShape, cancelled, body);

    if (bodyRead == Read::cancelled)
        return failure (ManifestResult::cancelled, "cancelled");

    if (afterReading != nullptr)
        afterReading();

    // The checks below take time in proportion to the payload as well: a cancel stops them too.
    const auto stopped = [] { return failure (ManifestResult::cancelled, "cancelled"); };

    if (isSet (cancelled))
        return stopped();

    if (bodyRead != Read::fine || ! body.isObject() || ! isSchemaOne (member (body, "schema")))
        return failure (ManifestResult::unusablePayload, "unknown update list schema");

    UpdateChecker::Manifest manifest;
    manifest.issued = readText (body, "issued");
    // Each installer's host is looked up here, not along the list.
    std::set<juce::String> hosts;

    if (const auto* list = member (body, "allowed_hosts"); list != nullptr && list->isArray())
        for (const auto& entry : list->members)
            if (entry.second.isString())
                if (const auto host = toJuceString (entry.second.text); host.isNotEmpty() && asciiLowerCase (host) == host)
                {
                    manifest.allowedHosts.add (host);
                    hosts.insert (host);
                }

    if (manifest.allowedHosts.isEmpty())
        return failure (ManifestResult::unusablePayload, "the update list names no download hosts");

    const auto* products = member (body, "products");

    if (products == nullptr || ! products->isObject())
        return failure (ManifestResult::unusablePayload, "the update list has no products");

    for (const auto& [name, entry] : products->members)
    {
        if (isSet (cancelled))
            return stopped();

        const auto id = toJuceString (name);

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

        if (platforms == nullptr || ! platforms->isObject())
            return failure (ManifestResult::unusablePayload, id + ": no platforms");

        for (const auto& [platformName, installer] : platforms->members)
        {
            if (isSet (cancelled))
                return stopped();

            const auto key = toJuceString (platformName);
            const auto label = id + " " + key;

            UpdateChecker::Platform platform;
            platform.url = readText (installer, "url");
            platform.sha256 = readText (installer, "sha256");
            platform.minOs = readText (installer, "min_os");
            platform.size = readSize (installer);

            if (hosts.count (policyHost (platform.url)) == 0)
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

UpdateChecker::ManifestResult parseManifest (const juce::String& reply, const juce::uint8* publicKey)
{
    // A juce::String holds no NUL: its UTF-8 bytes up to the terminator are all of it.
    const auto* bytes = reply.toRawUTF8();
    return parseManifest (bytes, std::strlen (bytes), publicKey, nullptr);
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
    const auto host = policyHost (url);
    return host.isNotEmpty() && allowedHosts.contains (host);
}

} // namespace zevavorevi::update
