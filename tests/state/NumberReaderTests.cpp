/*
 * Checks krvn::numberFromVar and krvn::intFromVar against tables of juce::var inputs. Text is read
 * from its leading number, and trailing junk is ignored. Text without a number, NaN, a void var or
 * a value too large for a double gives the fallback passed in.
 */
#include <gtest/gtest.h>

#include "processor/NumberReaders.h"

#include <cmath>
#include <limits>

TEST (NumberReaders, NumbersFromValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        juce::var value;
        double expected;
    };
    // Spelled-out infinity is accepted, while 1e400 overflows and falls back.
    const Case cases[] = {
        { "0.25", 0.25 },
        { " -1.5e2x", -150.0 },
        { "+3", 3.0 },
        { ".5", 0.5 },
        { "7.", 7.0 },
        { "inf", inf },
        { "-Infinity", -inf },
        { "1e400", -9.0 },
        { "nan", -9.0 },
        { "abc", -9.0 },
        { "", -9.0 },
        { "-", -9.0 },
        { "e5", -9.0 },
        { "1e99999999999999", -9.0 },
        { 2, 2.0 },
        { 0.75, 0.75 },
        { std::numeric_limits<double>::quiet_NaN(), -9.0 },
        { juce::var(), -9.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (krvn::numberFromVar (c.value, -9.0), c.expected) << c.value.toString();
}

TEST (NumberReaders, IntegersFromValues)
{
    struct Case
    {
        juce::var value;
        int expected;
    };
    // Fractions truncate toward zero. Text and numbers beyond the int range clamp to its limits
    // instead of falling back.
    const Case cases[] = {
        { "12", 12 },
        { "  -7", -7 },
        { "12abc", 12 },
        { "3.9", 3 },
        { "abc", -1 },
        { "", -1 },
        { "-", -1 },
        { "99999999999", 2147483647 },
        { "-99999999999999999999999", -2147483647 - 1 },
        { "-2147483648", -2147483647 - 1 },
        { 5, 5 },
        { (juce::int64) 1 << 40, 2147483647 },
        { 2.9, 2 },
        { -1.0e300, -2147483647 - 1 },
        { std::numeric_limits<double>::quiet_NaN(), -1 },
        { juce::var(), -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (krvn::intFromVar (c.value, -1), c.expected) << c.value.toString();
}
