#include "EffectTestSupport.h"
#include "ReferenceCheck.h"

#include "effects/conditioner/Conditioner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zevavorevi::tarnwick;
using fx_Conditioner::Conditioner;

namespace {

Conditioner seeded(std::uint32_t seed)
{
    return fxtest::seededStage<Conditioner>(seed);
}

// The stage's coefficients at a rate, from the stated constants: kU, kL and the two
// slew limits, each divided by rate / 44100.
struct Coefficients
{
    double kU, kL, sU, sL;
};

Coefficients coefficientsAt(double rate)
{
    const double scale = rate / 44100.0;
    return {0.574992 / scale, 0.170368 / scale, 0.0081 / scale, 0.0256 / scale};
}

// Runs the double path over `frames` frames of a constant input.
std::vector<double> constantInput(Conditioner& c, double left, double right, int frames,
                                  std::vector<double>* rightOut = nullptr)
{
    std::vector<double> l(static_cast<std::size_t>(frames), left);
    std::vector<double> r(static_cast<std::size_t>(frames), right);
    double* ch[2] = {l.data(), r.data()};
    c.processDoubleReplacing(ch, ch, frames);
    if (rightOut != nullptr)
        *rightOut = r;
    return l;
}

TEST(Conditioner, FirstFramesOfASmallConstantInputWorkedByHand)
{
    // At 44.1 kHz, x = 0.001 (t = 0.002), far under the slew limits:
    //   wU = 0.6666666667 - (1 - 0.002) * 0.3333333333 = 0.3340000000666
    //   cU = wU * 0.574992 = 0.19204732804
    //   wL = 0.001 * 0.6666666666 + 0.3333333334 = 0.3340000000666
    //   cL = wL * 0.170368 = 0.056902912011
    // Frame 1 updates the A lowpasses from 0: upper = t (1 - cU), lower = x (1 - cL),
    //   y = 0.0016159053439 + 0.00094309708799 = 0.0025590024319.
    // Frame 2 updates the B lowpasses, still at 0: the same y again.
    // Frame 3 is A's second update: upper = t (1 - cU)^2, lower = x (1 - cL)^2,
    //   y = 0.0013055750403 + 0.00088943211737 = 0.0021950071576; frame 4 repeats it.
    Conditioner c = seeded(9u);
    const auto y = constantInput(c, 0.001, 0.0, 4);
    EXPECT_NEAR(y[0], 0.0025590024319, 1e-13);
    EXPECT_NEAR(y[1], 0.0025590024319, 1e-13);
    EXPECT_NEAR(y[2], 0.0021950071576, 1e-13);
    EXPECT_NEAR(y[3], 0.0021950071576, 1e-13);
    EXPECT_NEAR(c.upperLowpassAL, 0.002 * 0.19204732804 * (2.0 - 0.19204732804), 1e-13);
    EXPECT_NEAR(c.lowerLowpassBL, 0.001 * 0.056902912011 * (2.0 - 0.056902912011), 1e-13);

    // A loud first frame: both bands jump by more than their limits, so the output is
    // exactly the two limits, 0.0081 + 0.0256, and the lowpasses hold
    // (2/3 + 3.3e-11) * 0.574992 * 1.0 and (2/3 + 3.3e-11) * 0.170368 * 0.5.
    Conditioner loud = seeded(10u);
    EXPECT_EQ(constantInput(loud, 0.5, 0.0, 1)[0], 0.0081 + 0.0256);
    EXPECT_NEAR(loud.upperLowpassAL, 0.38332800001917, 1e-13);
    EXPECT_NEAR(loud.lowerLowpassAL, 0.056789333336173, 1e-13);
}

class ConditionerRates : public ::testing::TestWithParam<double>
{
};

// Under the slew limits a constant input x gives, on frames 2k - 1 and 2k,
// y = t (1 - cU)^k + x (1 - cL)^k with t = 2x: each lowpass set sees every other frame.
TEST_P(ConditionerRates, ConstantInputDecaysAlongItsClosedForm)
{
    const double rate = GetParam();
    const Coefficients k = coefficientsAt(rate);
    for (const double x : {0.001, -0.0015})
    {
        Conditioner c = seeded(3u);
        c.sampleRate = static_cast<float>(rate);
        std::vector<double> right;
        const auto left = constantInput(c, x, -x, 200, &right);
        const double t = 2.0 * std::fabs(x);
        const double cU = (0.6666666667000001 - (1.0 - t) * 0.3333333333) * k.kU;
        const double cL = (std::fabs(x) * 0.6666666666 + 0.33333333340000004) * k.kL;
        ASSERT_LT(t * (1.0 - cU), k.sU); // the first and largest step stays under both limits
        ASSERT_LT(std::fabs(x) * (1.0 - cL), k.sL);
        for (int frame = 1; frame <= 200; ++frame)
        {
            const int updates = (frame + 1) / 2;
            const double y = 2.0 * x * std::pow(1.0 - cU, updates) + x * std::pow(1.0 - cL, updates);
            ASSERT_NEAR(left[static_cast<std::size_t>(frame - 1)], y, 1e-15) << rate << " frame " << frame;
            ASSERT_NEAR(right[static_cast<std::size_t>(frame - 1)], -y, 1e-15) << rate << " frame " << frame;
        }
    }
}

TEST_P(ConditionerRates, FloatPathIsTheDitheredDoublePath)
{
    Conditioner stage = seeded(3u);
    stage.sampleRate = static_cast<float>(GetParam());
    fxtest::expectFloatPathIsDitheredDoublePath(stage, fxtest::testSignal(2000, 0.9), 64);
    fxtest::expectFloatPathIsDitheredDoublePath(stage, fxtest::testSignal(700, 1.0, 5), 13);
}

INSTANTIATE_TEST_SUITE_P(Rates, ConditionerRates, ::testing::Values(44100.0, 48000.0, 96000.0, 22050.0));

// Outputs of the whole algorithm (loud passages that hit the slew limits and the weight
// clamps, noise, a step, guard values) recorded once, when this implementation matched
// both the worked values above and a separate step-by-step evaluation of its
// equations. A change here changes the sound.
struct Frozen
{
    double rate;
    int frame;
    double left;
    double right;
};

class ConditionerFrozen : public ::testing::TestWithParam<Frozen>
{
};

TEST_P(ConditionerFrozen, TestSignalGivesTheRecordedOutput)
{
    const Frozen& f = GetParam();
    Conditioner c = seeded(3u);
    c.sampleRate = static_cast<float>(f.rate);
    const auto out = fxtest::runDoubleDirect(c, fxtest::testSignal(2000, 0.9));
    const auto i = static_cast<std::size_t>(f.frame);
    EXPECT_DOUBLE_EQ(out.left[i], f.left) << "{" << f.rate << ", " << f.frame << ", " << fxtest::exact(out.left[i])
                                          << ", " << fxtest::exact(out.right[i]) << "}";
    EXPECT_DOUBLE_EQ(out.right[i], f.right);
}

INSTANTIATE_TEST_SUITE_P(Recorded, ConditionerFrozen,
                         ::testing::Values(Frozen{44100.0, 120, 0.00188555390563655, -0.17230660558766092},
                                           Frozen{44100.0, 330, 0.23338415042881083, 0.083957383966605903},
                                           Frozen{44100.0, 392, 0.22681573614008266, -0.070916866071668874},
                                           Frozen{44100.0, 500, -0.53901311290736709, 0.53902546347523328},
                                           Frozen{44100.0, 1999, 0.0038258138578669554, -0.0046611259362835389},
                                           Frozen{96000.0, 120, -0.070550001563246839, -0.084902134974404186},
                                           Frozen{96000.0, 330, 0.03032845333446868, 0.20299991352406477},
                                           Frozen{96000.0, 392, 0.055758584269871625, 0.088568333052805953},
                                           Frozen{96000.0, 500, -0.22385287306684626, 0.22766973640881843},
                                           Frozen{96000.0, 1999, 0.086728413791077874, -0.09337330309628622}));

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
