#include "EffectTestSupport.h"

#include "effects/conditioner/Conditioner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zevavorevi::tarnwick;
using fx_Conditioner::Conditioner;

namespace {

// The stage written out plainly, one channel at a time, from its equations.
struct ReferenceConditioner
{
    double upperLast[2] = {};
    double lowerLast[2] = {};
    double upperLp[2][2] = {}; // [channel][set A, set B]
    double lowerLp[2][2] = {};
    bool flip = true;
    std::uint32_t state[2];

    void run(double rate, std::vector<double>* io[2], std::vector<float>* floatOut[2])
    {
        const double overallScale = static_cast<double>(static_cast<float>(rate)) * 2.2675736961451248e-05;
        const double kU = 2.0 * (0.287496 / overallScale);
        const double kL = 2.0 * (0.085184 / overallScale);
        const double sU = 0.0081 / overallScale;
        const double sL = 0.0256 / overallScale;
        for (std::size_t i = 0; i < io[0]->size(); ++i)
        {
            double y[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                double x = (*io[ch])[i];
                if (std::fabs(x) < 1.18e-23)
                    x = static_cast<double>(state[ch]) * 1.18e-17;
                const int set = flip ? 0 : 1;
                const double t = x + x;
                double wU = 0.6666666667000001 - (1.0 - std::fabs(t)) * 0.3333333333;
                wU = wU < 0.0 ? 0.0 : (wU > 1.0 ? 1.0 : wU);
                const double cU = wU * kU;
                upperLp[ch][set] = (1.0 - cU) * upperLp[ch][set] + cU * t;
                double upper = t - upperLp[ch][set];
                double wL = std::fabs(x) * 0.6666666666 + 0.33333333340000004;
                wL = wL < 0.0 ? 0.0 : (wL > 1.0 ? 1.0 : wL);
                const double cL = wL * kL;
                lowerLp[ch][set] = (1.0 - cL) * lowerLp[ch][set] + cL * x;
                double lower = x - lowerLp[ch][set];
                double d = upper - upperLast[ch];
                if (d > sU)
                    upper = upperLast[ch] + sU;
                if (-d > sU)
                    upper = upperLast[ch] - sU;
                upperLast[ch] = upper;
                d = lower - lowerLast[ch];
                if (d > sL)
                    lower = lowerLast[ch] + sL;
                if (-d > sL)
                    lower = lowerLast[ch] - sL;
                lowerLast[ch] = lower;
                y[ch] = lower + upper;
            }
            flip = !flip;
            for (int ch = 0; ch < 2; ++ch)
            {
                state[ch] = fxtest::plainXorshift(state[ch]);
                (*io[ch])[i] = y[ch];
                if (floatOut != nullptr)
                    (*floatOut[ch])[i] = fxtest::plainDither(y[ch], state[ch]);
            }
        }
    }
};

Conditioner seeded(std::uint32_t seed)
{
    std::mt19937 g(seed);
    EffectRandomScope scope(g);
    return Conditioner();
}

class ConditionerRates : public ::testing::TestWithParam<double>
{
};

TEST_P(ConditionerRates, BothPathsFollowTheEquations)
{
    const double rate = GetParam();
    const fxtest::Stereo input = fxtest::testSignal(2000, 0.9);

    Conditioner d = seeded(3u);
    Conditioner f = d;
    ReferenceConditioner ref;
    ref.state[0] = d.ditherStateL;
    ref.state[1] = d.ditherStateR;
    d.sampleRate = f.sampleRate = static_cast<float>(rate);

    fxtest::Stereo expected = input;
    fxtest::StereoFloat expectedFloat = fxtest::toFloat(input);
    std::vector<double>* io[2] = {&expected.left, &expected.right};
    std::vector<float>* fo[2] = {&expectedFloat.left, &expectedFloat.right};
    // The float path sees the input rounded to float.
    fxtest::Stereo floatInput{std::vector<double>(expectedFloat.left.begin(), expectedFloat.left.end()),
                              std::vector<double>(expectedFloat.right.begin(), expectedFloat.right.end())};
    ReferenceConditioner refF = ref;
    std::vector<double>* fio[2] = {&floatInput.left, &floatInput.right};
    ref.run(rate, io, nullptr);
    refF.run(rate, fio, fo);

    fxtest::Stereo actual = input;
    fxtest::StereoFloat actualFloat = fxtest::toFloat(input);
    for (int start = 0; start < 2000; start += 64)
    {
        const int n = std::min(64, 2000 - start);
        double* ch[2] = {actual.left.data() + start, actual.right.data() + start};
        d.processDoubleReplacing(ch, ch, n);
        float* fch[2] = {actualFloat.left.data() + start, actualFloat.right.data() + start};
        f.processReplacing(fch, fch, n);
    }
    EXPECT_EQ(fxtest::firstDifference(actual.left, expected.left), -1);
    EXPECT_EQ(fxtest::firstDifference(actual.right, expected.right), -1);
    EXPECT_TRUE(fxtest::sameBits(actualFloat.left, expectedFloat.left));
    EXPECT_TRUE(fxtest::sameBits(actualFloat.right, expectedFloat.right));
}

INSTANTIATE_TEST_SUITE_P(Rates, ConditionerRates, ::testing::Values(44100.0, 48000.0, 96000.0, 22050.0));

TEST(Conditioner, StepComesOutAsARampLimitedPerBand)
{
    for (double rate : {44100.0, 88200.0})
    {
        Conditioner c = seeded(4u);
        c.sampleRate = static_cast<float>(rate);
        std::vector<double> l(200, 1.0);
        std::vector<double> r(200, -1.0);
        double* ch[2] = {l.data(), r.data()};
        c.processDoubleReplacing(ch, ch, 200);
        const double limit = (0.0081 + 0.0256) / (rate * 2.2675736961451248e-05);
        double previous = 0.0;
        for (double y : l)
        {
            EXPECT_LE(std::fabs(y - previous), limit + 1e-15);
            previous = y;
        }
        EXPECT_NEAR(l[0], limit, 1e-12); // both bands rise at their limits on the first frame
    }
}

TEST(Conditioner, ConstantInputDecaysToZero)
{
    Conditioner c = seeded(5u);
    std::vector<double> l(20000, 0.5);
    std::vector<double> r(20000, -0.25);
    double* ch[2] = {l.data(), r.data()};
    c.processDoubleReplacing(ch, ch, 20000);
    EXPECT_LT(std::fabs(l.back()), 1e-9);
    EXPECT_LT(std::fabs(r.back()), 1e-9);
}

TEST(Conditioner, LowpassSetsAlternateStartingWithA)
{
    Conditioner c = seeded(6u);
    double l[3] = {0.5, 0.5, 0.5};
    double r[3] = {0.0, 0.0, 0.0};
    double* ch[2] = {l, r};
    c.processDoubleReplacing(ch, ch, 1);
    EXPECT_NE(c.upperLowpassAL, 0.0);
    EXPECT_EQ(c.upperLowpassBL, 0.0);
    const double a = c.upperLowpassAL;
    double* next[2] = {l + 1, r + 1};
    c.processDoubleReplacing(next, next, 1);
    EXPECT_EQ(c.upperLowpassAL, a);
    EXPECT_NE(c.upperLowpassBL, 0.0);
    double* third[2] = {l + 2, r + 2};
    c.processDoubleReplacing(third, third, 1);
    EXPECT_NE(c.upperLowpassAL, a);
}

TEST(Conditioner, ChannelsAreIndependent)
{
    const fxtest::Stereo loud = fxtest::testSignal(500);
    fxtest::Stereo quiet = loud;
    std::fill(quiet.left.begin(), quiet.left.end(), 0.0);
    Conditioner a = seeded(8u);
    Conditioner b = a;
    fxtest::Stereo outA = loud;
    fxtest::Stereo outB = quiet;
    double* chA[2] = {outA.left.data(), outA.right.data()};
    double* chB[2] = {outB.left.data(), outB.right.data()};
    a.processDoubleReplacing(chA, chA, 500);
    b.processDoubleReplacing(chB, chB, 500);
    EXPECT_TRUE(fxtest::sameBits(outA.right, outB.right));
}

} // namespace
