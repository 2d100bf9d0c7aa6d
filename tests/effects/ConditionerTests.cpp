#include "EffectTestSupport.h"
#include "ReferenceCheck.h"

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
                const double x = fxtest::plainGuard((*io[ch])[i], state[ch]);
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
            fxtest::finishReferenceFrame(i, y, state, io, floatOut);
        }
    }
};

Conditioner seeded(std::uint32_t seed)
{
    return fxtest::seededStage<Conditioner>(seed);
}

class ConditionerRates : public ::testing::TestWithParam<double>
{
};

TEST_P(ConditionerRates, BothPathsFollowTheEquations)
{
    const double rate = GetParam();
    Conditioner stage = seeded(3u);
    stage.sampleRate = static_cast<float>(rate);
    fxtest::expectBothPathsMatch(stage, ReferenceConditioner{}, fxtest::testSignal(2000, 0.9), 64,
                                 [&](ReferenceConditioner& r, std::vector<double>** io, std::vector<float>** out) {
                                     r.run(rate, io, out);
                                 });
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
