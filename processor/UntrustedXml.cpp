#include "processor/UntrustedXml.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace krvn
{
namespace
{
bool isValidUtf8WithoutNul (const unsigned char* s, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const unsigned c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        uint32_t code = 0, minimum = 0;
        if ((c & 0xe0) == 0xc0)
        {
            extra = 1;
            code = c & 0x1f;
            minimum = 0x80;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            extra = 2;
            code = c & 0x0f;
            minimum = 0x800;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            extra = 3;
            code = c & 0x07;
            minimum = 0x10000;
        }
        else
            return false;

        if (n - i <= (size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned next = s[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

// Walks the text once with the grammar described in the header. It checks structure
// only; JUCE's parser builds the elements once the text has passed. Where the limits
// allow comments and text, each construct is skipped the way JUCE's parser skips it, so
// both see the same elements.
class MarkupCheck
{
public:
    MarkupCheck (std::string_view textIn, XmlLimits limitsIn) : text (textIn), limits (limitsIn) {}

    bool run()
    {
        if (! misc (true) || ! element() || ! misc (false))
            return false;
        return pos == text.size();
    }

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool atEnd() const { return pos >= text.size(); }
    char peek (size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    void skipSpace()
    {
        while (! atEnd() && isSpace (text[pos]))
            ++pos;
    }

    // Skips an opener and everything up to and past the terminator, which is looked
    // for only after the opener, as the parser does.
    bool skipPast (size_t openerLength, std::string_view terminator)
    {
        const auto end = text.find (terminator, pos + openerLength);
        if (end == std::string_view::npos)
            return false;
        pos = end + terminator.size();
        return true;
    }

    // Whitespace around the root, and what the parser skips there: the declaration
    // first, and where allowed comments, and processing instructions before the root.
    bool misc (bool beforeRoot)
    {
        for (bool first = beforeRoot;; first = false)
        {
            skipSpace();
            if (beforeRoot && startsWith ("<?") && (limits.allowCommentsAndText || (first && startsWith ("<?xml"))))
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else if (limits.allowCommentsAndText && startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    std::string_view name()
    {
        const auto start = pos;
        while (! atEnd() && isNameChar (text[pos]))
            ++pos;
        return text.substr (start, pos - start);
    }

    // An element or attribute name that the parser will pool.
    std::string_view newName()
    {
        const auto n = name();
        if (! n.empty() && ++names > limits.maxNames)
            return {};
        return n;
    }

    // One character reference after '&'; only forms that JUCE decodes to exactly one
    // character other than NUL are accepted: the predefined entities, and codes with no
    // more digits than JUCE reads (beyond them it stops short of the ';') that name a
    // Unicode scalar value. Control characters pass, since JUCE writes them this way.
    bool reference()
    {
        ++pos; // '&'
        for (std::string_view named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (named))
            {
                pos += named.size();
                return true;
            }
        }

        if (peek() != '#')
            return false;
        ++pos;

        const bool hex = peek() == 'x' || peek() == 'X';
        if (hex)
            ++pos;

        uint64_t code = 0;
        int digits = 0;
        for (;; ++pos)
        {
            const char c = peek();
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                break;
            if (++digits > (hex ? 8 : 12))
                return false;
            code = code * (hex ? 16u : 10u) + (uint64_t) d;
        }

        if (digits == 0 || peek() != ';')
            return false;
        ++pos;
        return code != 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    bool quoted()
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++pos;

        while (! atEnd())
        {
            const char c = text[pos];
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '<')
                return false;
            if (c == '&')
            {
                if (! reference())
                    return false;
                continue;
            }
            ++pos;
        }
        return false;
    }

    // What stands inside an element up to its next tag: whitespace, and where allowed
    // text, references, comments and CDATA sections. Anything else that starts with '<'
    // is left for the tag reader, which refuses "<!" and "<?".
    bool content()
    {
        while (! atEnd())
        {
            const char c = text[pos];
            if (c == '<')
            {
                if (limits.allowCommentsAndText && startsWith ("<!--"))
                {
                    if (! skipPast (4, "-->"))
                        return false;
                }
                else if (limits.allowCommentsAndText && startsWith ("<![CDATA["))
                {
                    if (! skipPast (9, "]]>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
            else if (isSpace (c))
            {
                ++pos;
            }
            else if (! limits.allowCommentsAndText)
            {
                return false;
            }
            else if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }
        return false;
    }

    // Iterative on purpose: the check must not recurse on the nesting it is bounding.
    bool element()
    {
        std::vector<std::string_view> open;

        do
        {
            if (! open.empty() && ! content())
                return false;
            if (peek() != '<')
                return false;

            if (peek (1) == '/')
            {
                if (open.empty())
                    return false;
                pos += 2;
                if (name() != open.back())
                    return false;
                skipSpace();
                if (peek() != '>')
                    return false;
                ++pos;
                open.pop_back();
                continue;
            }

            ++pos;
            const auto tag = newName();
            if (tag.empty())
                return false; // also "<!" and "<?"

            for (;;)
            {
                const auto before = pos;
                skipSpace();
                if (startsWith ("/>"))
                {
                    pos += 2;
                    break;
                }
                if (peek() == '>')
                {
                    ++pos;
                    if ((int) open.size() + 1 > limits.maxDepth)
                        return false;
                    open.push_back (tag);
                    break;
                }
                if (pos == before || newName().empty())
                    return false;
                skipSpace();
                if (peek() != '=')
                    return false;
                ++pos;
                skipSpace();
                if (! quoted())
                    return false;
            }
        } while (! open.empty());

        return true;
    }

    std::string_view text;
    size_t pos = 0;
    const XmlLimits limits;
    int names = 0;
};

bool isSpaceForNumbers (juce::juce_wchar c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

int saturate (int64_t v)
{
    return (int) juce::jlimit ((int64_t) std::numeric_limits<int>::min(), (int64_t) std::numeric_limits<int>::max(), v);
}

int intFromText (const juce::String& s, int fallback)
{
    auto p = s.getCharPointer();
    while (isSpaceForNumbers (*p))
        ++p;

    const bool negative = *p == '-';
    if (negative)
        ++p;

    int64_t v = 0;
    bool anyDigit = false;
    while (*p >= '0' && *p <= '9')
    {
        anyDigit = true;
        v = juce::jmin ((int64_t) 1 << 40, v * 10 + (int64_t) (*p - '0'));
        ++p;
    }

    if (! anyDigit)
        return fallback;
    return saturate (negative ? -v : v);
}

double numberFromText (const juce::String& s, double fallback)
{
    const auto utf8 = s.toStdString();
    size_t i = 0;
    while (i < utf8.size() && isSpaceForNumbers ((juce::juce_wchar) (unsigned char) utf8[i]))
        ++i;

    bool negative = false;
    if (i < utf8.size() && (utf8[i] == '-' || utf8[i] == '+'))
        negative = utf8[i++] == '-';

    const auto rest = std::string_view (utf8).substr (i);
    const auto startsWithWord = [&rest] (std::string_view word) {
        if (rest.size() < word.size())
            return false;
        for (size_t k = 0; k < word.size(); ++k)
            if ((rest[k] | 0x20) != word[k])
                return false;
        return true;
    };

    // JUCE's reader takes these words too.
    if (startsWithWord ("nan"))
        return fallback;
    if (startsWithWord ("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // Digits, an optional fraction and exponent; from_chars reads no sign of its own
    // beyond a minus and no leading space, so both were taken off above.
    if (rest.empty() || ! ((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.'))
        return fallback;

    double value = 0.0;
    const auto result = std::from_chars (rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || std::isnan (value))
        return fallback;
    return negative ? -value : value;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* utf8, size_t numBytes, XmlLimits limits)
{
    if (utf8 == nullptr || numBytes == 0 || numBytes > limits.maxBytes
        || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    if (! isValidUtf8WithoutNul (reinterpret_cast<const unsigned char*> (utf8), numBytes))
        return {};

    if (! MarkupCheck (std::string_view (utf8, numBytes), limits).run())
        return {};

    return juce::parseXML (juce::String::fromUTF8 (utf8, (int) numBytes));
}

std::unique_ptr<juce::XmlElement> xmlFromPluginBinary (const void* data, int sizeInBytes, XmlLimits limits)
{
    constexpr uint32_t magic = 0x21324356; // AudioProcessor's tag for wrapped XML
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto readLE = [bytes] (int at) {
        return (uint32_t) bytes[at] | ((uint32_t) bytes[at + 1] << 8) | ((uint32_t) bytes[at + 2] << 16)
               | ((uint32_t) bytes[at + 3] << 24);
    };

    if (readLE (0) != magic)
        return {};

    // The length field must fit inside what the host handed over; trailing bytes (the
    // terminating NUL that the writer appends) are ignored.
    const uint32_t length = readLE (4);
    if (length == 0 || length > (uint32_t) (sizeInBytes - headerBytes) || length > limits.maxBytes)
        return {};

    return parseUntrustedXml (reinterpret_cast<const char*> (bytes + headerBytes), length, limits);
}

int intFromVar (const juce::var& value, int fallback)
{
    if (value.isString())
        return intFromText (value.toString(), fallback);
    if (value.isInt() || value.isInt64() || value.isBool())
        return saturate ((juce::int64) value);
    if (value.isDouble())
    {
        const double d = (double) value;
        if (std::isnan (d))
            return fallback;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), std::trunc (d));
    }
    return fallback;
}

double numberFromVar (const juce::var& value, double fallback)
{
    if (value.isString())
        return numberFromText (value.toString(), fallback);
    if (value.isInt() || value.isInt64() || value.isBool())
        return (double) (juce::int64) value;
    if (value.isDouble())
    {
        const double d = (double) value;
        return std::isnan (d) ? fallback : d;
    }
    return fallback;
}
} // namespace krvn
