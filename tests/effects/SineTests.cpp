// Densify's sine and cosine against MPFR, which rounds correctly by construction:
// tens of millions of arguments over the whole range the shaper makes, with the
// clamp value and the arguments just below it enumerated one by one, and the
// places where the method changes gear (table points, the tiny-argument cut-offs,
// pi/2 for the cosine) walked ulp by ulp.

#include "effects/base/Sine.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using zevavorevi::tarnwick::exactCosine;
using zevavorevi::tarnwick::exactSine;
using zevavorevi::tarnwick::Lanes;
using zevavorevi::tarnwick::sineRangeTop;

class Reference
{
public:
    Reference() { mpfr_init2(value, 53); }
    ~Reference() { mpfr_clear(value); }

    double sine(double x)
    {
        mpfr_set_d(value, x, MPFR_RNDN);
        mpfr_sin(value, value, MPFR_RNDN);
        return mpfr_get_d(value, MPFR_RNDN);
    }

    double cosine(double x)
    {
        mpfr_set_d(value, x, MPFR_RNDN);
        mpfr_cos(value, value, MPFR_RNDN);
        return mpfr_get_d(value, MPFR_RNDN);
    }

private:
    mpfr_t value;
};

double stepped(double x, std::int64_t ulps)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) + ulps);
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

struct Tally
{
    std::int64_t checked = 0;
    std::int64_t wrong = 0;
    std::vector<double> firstWrong;
};

// Checks both functions at x (kept within the range) and the two-lane sine with x
// in either lane.
void check(double x, Reference& reference, Tally& tally)
{
    x = std::fmin(std::fmax(x, 0.0), sineRangeTop);
    const double s = reference.sine(x);
    const double c = reference.cosine(x);
    const Lanes both = exactSine(zevavorevi::tarnwick::lanes(x, sineRangeTop - x));
    const bool right = exactSine(x) == s && exactCosine(x) == c && zevavorevi::tarnwick::leftOf(both) == s
                       && zevavorevi::tarnwick::rightOf(both) == exactSine(sineRangeTop - x);
    ++tally.checked;
    if (!right)
    {
        ++tally.wrong;
        if (tally.firstWrong.size() < 10)
            tally.firstWrong.push_back(x);
    }
}

void expectAllRight(const Tally& tally)
{
    EXPECT_EQ(tally.wrong, 0) << "of " << tally.checked;
    for (const double x : tally.firstWrong)
        ADD_FAILURE() << std::hexfloat << "wrong at " << x << ": sin " << exactSine(x) << " cos " << exactCosine(x);
}

TEST(Sine, RandomArgumentsOverTheRangeRoundCorrectly)
{
    Reference reference;
    Tally tally;
    std::mt19937_64 random(20240611u);
    std::uniform_real_distribution<double> uniform(0.0, sineRangeTop);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (int i = 0; i < 6000000; ++i)
    {
        // Uniform in value, then uniform in exponent down to 2^-60.
        check(uniform(random), reference, tally);
        check(std::ldexp(mantissa(random), -static_cast<int>(random() % 61)), reference, tally);
    }
    expectAllRight(tally);
}

TEST(Sine, ArgumentsJustBelowTheClampRoundCorrectly)
{
    Reference reference;
    Tally tally;
    for (std::int64_t u = 0; u < 4000000; ++u)
        check(stepped(sineRangeTop, -u), reference, tally);
    expectAllRight(tally);
}

TEST(Sine, ArgumentsAroundEveryChangeOfMethodRoundCorrectly)
{
    Reference reference;
    Tally tally;
    std::vector<double> centres = {0x1p-26, 0x1p-27, 0x1.921fb54442d18p+0, 1.0 / 512.0};
    for (int k = 1; k <= 402; ++k)
        centres.push_back(k / 256.0);
    for (int k = 0; k <= 402; ++k)
        centres.push_back((k + 0.5) / 256.0); // where the nearest table point switches
    for (const double centre : centres)
        for (std::int64_t u = -2000; u <= 2000; ++u)
            check(stepped(centre, u), reference, tally);
    expectAllRight(tally);
}

TEST(Sine, EdgesOfTheRange)
{
    EXPECT_EQ(exactSine(0.0), 0.0);
    EXPECT_FALSE(std::signbit(exactSine(0.0)));
    EXPECT_EQ(exactCosine(0.0), 1.0);
    EXPECT_EQ(exactSine(0x1p-1074), 0x1p-1074);
    // Beyond pi/2 the cosine is negative; the clamp value is such an argument.
    EXPECT_LT(exactCosine(sineRangeTop), 0.0);
    EXPECT_EQ(exactCosine(sineRangeTop), Reference().cosine(sineRangeTop));
    // Outside the range: the C library.
    EXPECT_EQ(exactSine(2.0), std::sin(2.0));
    EXPECT_EQ(exactCosine(-0.5), std::cos(-0.5));
    EXPECT_TRUE(std::isnan(exactSine(std::nan(""))));
    const Lanes mixed = exactSine(zevavorevi::tarnwick::lanes(std::nan(""), 0.5));
    EXPECT_TRUE(std::isnan(zevavorevi::tarnwick::leftOf(mixed)));
    EXPECT_EQ(zevavorevi::tarnwick::rightOf(mixed), exactSine(0.5));
}

} // namespace
