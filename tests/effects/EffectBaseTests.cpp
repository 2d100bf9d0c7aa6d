/*
 * Checks what the stages share: how each stage's two dither states come from the generator
 * installed by EffectRandomScope, the xorshift step, the guard that replaces near-silent input,
 * the fast float dither, text formatting and the cube root. Tests that read dither states install
 * a seeded mt19937 before constructing a stage, and the expected states are worked from that
 * generator. The guard tests use Densify at Dry/Wet 0, whose double path passes the guarded input
 * through, so the output is the guard's result.
 */
#include "EffectTestSupport.h"

#include "effects/base/AudioEffectX.h"
#include "effects/base/CubeRoot.h"
#include "effects/cabinet/Cabinet.h"
#include "effects/conditioner/Conditioner.h"
#include "effects/densify/Densify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace zevavorevi::tarnwick;

namespace {

TEST(NoiseState, DrawsAreNegatedAndAZeroDrawIsRepeated)
{
    // mt19937 seeded with 49596 yields the 15-bit draws 17928, 0, 17448.
    std::mt19937 g(49596u);
    // The scope must still be alive when the stage is constructed, because the states checked
    // below come from this generator.
    EffectRandomScope scope(g);
    const fx_Conditioner::Conditioner c;
    // Each state is the negated 15-bit draw, wrapped as unsigned; the right state passes over the
    // zero and takes the third draw.
    EXPECT_EQ(c.ditherStateL, 4294967296u - 17928u);
    EXPECT_EQ(c.ditherStateR, 4294967296u - 17448u);
}

TEST(NoiseState, EveryStageDrawsLeftThenRight)
{
    // Applies the draw rule directly: mask to 15 bits, negate in unsigned arithmetic, left first
    // and then right.
    auto expectedStates = [] {
        std::mt19937 g(777u);
        std::uint32_t l = 0u - (g() & 0x7fffu);
        std::uint32_t r = 0u - (g() & 0x7fffu);
        return std::make_pair(l, r);
    }();
    // Each stage gets a fresh generator with the same seed, so all three must land on the same
    // pair.
    std::mt19937 g1(777u);
    std::mt19937 g2(777u);
    std::mt19937 g3(777u);
    {
        EffectRandomScope s(g1);
        const fx_Conditioner::Conditioner c;
        EXPECT_EQ(std::make_pair(c.ditherStateL, c.ditherStateR), expectedStates);
    }
    {
        EffectRandomScope s(g2);
        const fx_Densify::Densify d;
        EXPECT_EQ(std::make_pair(d.ditherStateL, d.ditherStateR), expectedStates);
    }
    {
        EffectRandomScope s(g3);
        const fx_Cabinet::Cabinet c;
        EXPECT_EQ(std::make_pair(c.ditherStateL, c.ditherStateR), expectedStates);
    }
}

TEST(NoiseState, XorshiftStep)
{
    // Worked: 1 ^ (1 << 13) = 8193, the right shift by 17 leaves it at 8193, and 8193 ^ (8193 <<
    // 5) = 8193 ^ 262176 = 270369.
    EXPECT_EQ(sample::stepNoise(1u), 270369u);
    for (std::uint32_t s : {0xffffffffu, 0x80000000u, 4294934529u, 123456789u})
        EXPECT_EQ(sample::stepNoise(s), fxtest::plainXorshift(s));
}

struct GuardCase
{
    double input;
    bool replaced;
};

class GuardThreshold : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(GuardThreshold, OnlyMagnitudesBelowTheThresholdAreReplaced)
{
    // Densify at Dry/Wet 0 passes the guarded input through unchanged (double path).
    std::mt19937 g(5u);
    EffectRandomScope scope(g);
    fx_Densify::Densify d;
    d.setParameter(fx_Densify::Densify::dryWet, 0.0f);
    const std::uint32_t stateL = d.ditherStateL;
    const std::uint32_t stateR = d.ditherStateR;
    // Both frames get the same input, so the second frame shows which state the guard uses after
    // one frame has passed.
    double l[2] = {GetParam().input, GetParam().input};
    double r[2] = {-GetParam().input, -GetParam().input};
    double* ch[2] = {l, r};
    d.processDoubleReplacing(ch, ch, 2);
    if (GetParam().replaced)
    {
        // A replaced sample is the channel's state times 1.18e-17, taken before the state steps
        // for that frame.
        EXPECT_EQ(l[0], static_cast<double>(stateL) * 1.18e-17);
        EXPECT_EQ(r[0], static_cast<double>(stateR) * 1.18e-17);
        EXPECT_EQ(l[1], static_cast<double>(fxtest::plainXorshift(stateL)) * 1.18e-17); // next frame, stepped state
    }
    else
    {
        EXPECT_EQ(l[0], GetParam().input);
        EXPECT_EQ(r[0], -GetParam().input);
    }
}

// The threshold is strict: 1.18e-23 itself passes, while 1.17e-23, both signed zeros, 1e-300 and
// the smallest denormal are replaced.
INSTANTIATE_TEST_SUITE_P(Table, GuardThreshold,
                         ::testing::Values(GuardCase{1.18e-23, false}, GuardCase{1.17e-23, true}, GuardCase{0.0, true},
                                           GuardCase{-0.0, true}, GuardCase{1e-300, true},
                                           GuardCase{std::numeric_limits<double>::denorm_min(), true},
                                           GuardCase{2e-23, false}, GuardCase{0.5, false}));

TEST(Guard, SilenceBecomesSmallPositiveValuesDifferingByChannelAndFrame)
{
    std::mt19937 g(9u);
    EffectRandomScope scope(g);
    fx_Densify::Densify d;
    d.setParameter(fx_Densify::Densify::dryWet, 0.0f);
    std::vector<double> l(64, 0.0);
    std::vector<double> r(64, 0.0);
    double* ch[2] = {l.data(), r.data()};
    d.processDoubleReplacing(ch, ch, 64);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_GT(l[i], 0.0);
        // The bound comes from the largest 32-bit state, about 4.295e9, times 1.18e-17, which is
        // about 5.07e-8.
        EXPECT_LE(l[i], 5.07e-8);
        EXPECT_NE(l[i], r[i]);
        if (i > 0)
            EXPECT_NE(l[i], l[i - 1]);
    }
}

TEST(FloatDither, FastExponentAndPowerMatchFrexpAndPow)
{
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The list covers signed zeros, the 0.5 boundary (frexp gives exponent 0 for 0.5 but -1 for
    // 0.49999997), float denormals and the float extremes.
    for (float v : {0.0f, -0.0f, 1.0f, 0.5f, 0.49999997f, -3.0f, 1e-38f, 1.2e-38f, tiny, tiny * 3.0f, 5e-40f,
                    std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 123456.78f, 1e-20f})
    {
        int e = 0;
        std::frexp(static_cast<double>(v), &e);
        EXPECT_EQ(sample::floatExponent(v), e) << v;
        // The float dither scales its noise by 2 to the power e + 62, so powerOfTwo must be exact
        // over that whole range.
        EXPECT_EQ(sample::powerOfTwo(e + 62), std::pow(2.0, e + 62)) << v;
    }
    EXPECT_EQ(sample::floatExponent(std::numeric_limits<float>::infinity()), 0);
}

TEST(FloatDither, MatchesThePlainFormula)
{
    std::uint32_t state = 4294934529u;
    const fxtest::Stereo signal = fxtest::testSignal(3000, 1.3);
    for (double y : signal.left)
    {
        state = fxtest::plainXorshift(state);
        // Scaling by 1e-9 and 1e-40 pushes the float result into small and denormal sizes, and
        // 3e38 sits near the float maximum.
        for (double v : {y, y * 1e-9, y * 1e-40, y * 3e38})
        {
            const float fast = sample::ditherToFloat(v, state);
            const float plain = fxtest::plainDither(v, state);
            // memcmp makes the comparison bitwise, so the sign of a zero must agree as well.
            EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << v;
        }
    }
    EXPECT_TRUE(std::isinf(sample::ditherToFloat(1e300, 1u)));
    EXPECT_TRUE(std::isnan(sample::ditherToFloat(std::nan(""), 1u)));
}

TEST(Texts, FormatParameterValue)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // Text longer than eight characters is cut to the buffer, so 123456.78 shows as 123456.7, and
    // 0.004 shows with two decimals as 0.00.
    for (const Case c : {Case{0.5f, "0.50"}, Case{-1.0f, "-1.00"}, Case{123456.78f, "123456.7"}, Case{4.0f, "4.00"},
                         Case{-12345.6f, "-12345.6"}, Case{0.004f, "0.00"}})
    {
        char text[9];
        // Filling the buffer with 'x' first makes a missing terminator show up as trailing
        // characters.
        std::memset(text, 'x', sizeof text);
        formatParameterValue(c.value, text, 8);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

TEST(Texts, SharedOperations)
{
    fx_Cabinet::Cabinet c;
    char x2in2out[] = "x2in2out";
    char upper[] = "X2IN2OUT";
    char empty[] = "";
    char send[] = "plugAsSend";
    EXPECT_EQ(c.canDo(x2in2out), 1);
    EXPECT_EQ(c.canDo(send), 1);
    // Matching is exact and case-sensitive: the upper-case spelling and the empty string both get
    // -1.
    EXPECT_EQ(c.canDo(upper), -1);
    EXPECT_EQ(c.canDo(empty), -1);

    char program[25];
    c.getProgramName(program);
    EXPECT_STREQ(program, "Default");
    char longName[] = "abcdefghijklmnopqrstuvwxyz0123";
    c.setProgramName(longName);
    std::memset(program, 'x', sizeof program);
    c.getProgramName(program);
    // The stored name keeps 24 characters, so the 30-character input comes back ending at 'x'.
    EXPECT_STREQ(program, "abcdefghijklmnopqrstuvwx");

    char text[65];
    EXPECT_TRUE(c.getVendorString(text));
    EXPECT_STREQ(text, "tarnwick");
    EXPECT_EQ(c.getVendorVersion(), 1000);
    EXPECT_EQ(c.getPlugCategory(), 1);

    struct Names
    {
        AudioEffectX* effect;
        const char* name;
        const char* product;
    };
    fx_Conditioner::Conditioner conditioner;
    fx_Densify::Densify densify;
    for (const Names n : {Names{&conditioner, "Conditioner", "tarnwick Conditioner"},
                          Names{&densify, "Densify", "tarnwick Densify"}, Names{&c, "Cabinet", "tarnwick Cabinet"}})
    {
        EXPECT_TRUE(n.effect->getEffectName(text));
        EXPECT_STREQ(text, n.name);
        EXPECT_TRUE(n.effect->getProductString(text));
        EXPECT_STREQ(text, n.product);
        EXPECT_EQ(n.effect->sampleRate, 44100.0f);
    }
}

TEST(Texts, ParameterTextsNeverPassNineBytes)
{
    fx_Densify::Densify d;
    d.setParameter(fx_Densify::Densify::output, -123456.0f);
    char text[16];
    std::memset(text, '#', sizeof text);
    d.getParameterDisplay(fx_Densify::Densify::output, text);
    EXPECT_STREQ(text, "-123456.");
    // Index 8 holds the terminator and index 9 keeps its '#', so the display writes no more than
    // nine bytes.
    EXPECT_EQ(text[9], '#');
}

TEST(CubeRoot, RoundsToNearest)
{
    for (double x : {0.1560125, 0.021, 1.021, 0.7337136, 8.0, 27.0, 1e-300, 5e-324, 3.0, 0.5, 1e300, 0.999999})
    {
        const double y = exactCubeRoot(x);
        // Neighbours are no closer: compare cubes in long double as a cross-check.
        const long double fy = static_cast<long double>(y);
        // The cube of y must be no further from x than the cube of either neighbouring double,
        // which is what rounding to nearest means here.
        const long double err = std::fabs(fy * fy * fy - static_cast<long double>(x));
        const long double up = static_cast<long double>(std::nextafter(y, 1e308));
        const long double down = static_cast<long double>(std::nextafter(y, 0.0));
        EXPECT_LE(err, std::fabs(up * up * up - static_cast<long double>(x))) << x;
        EXPECT_LE(err, std::fabs(down * down * down - static_cast<long double>(x))) << x;
        // The C library's cube root may be a few units in the last place off.
        EXPECT_NEAR(y, std::cbrt(x), std::fabs(std::cbrt(x)) * 1e-15) << x;
    }
    EXPECT_EQ(exactCubeRoot(0.021), 0.27589241763811206); // glibc's cbrt gives 0.27589241763811195
    EXPECT_EQ(exactCubeRoot(27.0), 3.0);
    EXPECT_EQ(exactCubeRoot(-8.0), -2.0);
    EXPECT_EQ(exactCubeRoot(0.0), 0.0);
    EXPECT_TRUE(std::isnan(exactCubeRoot(std::nan(""))));
}

} // namespace
