/*
 * Turns values that came from outside (juce::var holding text, integers, bools or doubles) into
 * int or double without the overflows of JUCE's own readers. Text goes through intFromText for
 * integers, or through leadingNumber for doubles, which hands the digits to std::from_chars after
 * taking off space and sign itself. numberFromVar and wholeNumberFromText share leadingNumber; the
 * second also requires that only space follows the number. Numeric vars are converted directly,
 * with NaN mapped to the fallback.
 */
#include "processor/NumberReaders.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace krvn
{
namespace
{
bool isSpaceForNumbers (juce::juce_wchar c)
{
    // The ASCII space and the control characters 9 to 13 (tab, newline, vertical tab, form feed,
    // carriage return) count as space.
    return c == ' ' || (c >= 9 && c <= 13);
}

int saturate (int64_t v)
{
    // The limits are widened to int64_t so the clamp happens before narrowing: 3000000000 gives
    // 2147483647, not a wrapped negative.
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
        // Capping at 2^40 keeps v far inside int64_t however many digits follow, yet still beyond
        // int, so saturate clamps it: "99999999999999999999" gives INT_MAX.
        v = juce::jmin ((int64_t) 1 << 40, v * 10 + (int64_t) (*p - '0'));
        ++p;
    }

    // Empty text, a lone "-" or "abc" has no digit.
    if (! anyDigit)
        return fallback;
    // Negation comes before saturation, so "-5000000000" caps at -2^40 and clamps to INT_MIN; text
    // after the digits is ignored, so " 12px" gives 12.
    return saturate (negative ? -v : v);
}

// The number at the start of a text, read as JUCE reads it, and where it ends; nothing
// when the text starts with no number, with NaN, or with one beyond double's range.
struct LeadingNumber
{
    double value;
    size_t end;
};

std::optional<LeadingNumber> leadingNumber (std::string_view utf8)
{
    size_t i = 0;
    // Widening via unsigned char keeps UTF-8 bytes above 127 positive; none of them counts as
    // space.
    while (i < utf8.size() && isSpaceForNumbers ((juce::juce_wchar) (unsigned char) utf8[i]))
        ++i;

    bool negative = false;
    // A plus is taken and dropped here because from_chars rejects it.
    if (i < utf8.size() && (utf8[i] == '-' || utf8[i] == '+'))
        negative = utf8[i++] == '-';

    const auto rest = utf8.substr (i);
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
        return std::nullopt;
    if (startsWithWord ("inf"))
        return LeadingNumber { negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity(),
                               i + 3 };

    // Digits, an optional fraction and exponent; from_chars reads no sign of its own
    // beyond a minus and no leading space, so both were taken off above.
    if (rest.empty() || ! ((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.'))
        return std::nullopt;

    double value = 0.0;
    // General format takes "1.5e3" as 1500 and a leading "." as in ".5"; a value beyond double's
    // range sets result_out_of_range, so "1e400" gives nothing.
    const auto result = std::from_chars (rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || std::isnan (value))
        return std::nullopt;
    // end counts from the start of the whole text: "  -2.5x" gives -2.5 with end 5.
    return LeadingNumber { negative ? -value : value, i + (size_t) (result.ptr - rest.data()) };
}

double numberFromText (const juce::String& s, double fallback)
{
    const auto n = leadingNumber (s.toStdString());
    return n ? n->value : fallback;
}
} // namespace

int intFromVar (const juce::var& value, int fallback)
{
    // Text uses the integer reader, so "2.9" reads 2 and "1e3" reads 1.
    if (value.isString())
        return intFromText (value.toString(), fallback);
    if (value.isInt() || value.isInt64() || value.isBool())
        return saturate ((juce::int64) value);
    if (value.isDouble())
    {
        const double d = (double) value;
        if (std::isnan (d))
            return fallback;
        // Truncates toward zero, then clamps: 2.9 gives 2, -2.9 gives -2, 1e20 gives INT_MAX.
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), std::trunc (d));
    }
    return fallback;
}

std::optional<double> wholeNumberFromText (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const auto n = leadingNumber (utf8);
    if (! n)
        return std::nullopt;
    // Only space may follow: " 42 " gives 42; "42x" and empty text give nothing.
    for (auto i = n->end; i < utf8.size(); ++i)
        if (! isSpaceForNumbers ((juce::juce_wchar) (unsigned char) utf8[i]))
            return std::nullopt;
    return n->value;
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
        // Infinities pass through unchanged.
        return std::isnan (d) ? fallback : d;
    }
    return fallback;
}
} // namespace krvn
