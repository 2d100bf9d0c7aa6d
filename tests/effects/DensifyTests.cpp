#include "EffectTestSupport.h"
#include "ReferenceCheck.h"

#include "effects/densify/Densify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace zevavorevi::tarnwick;
using fx_Densify::Densify;

namespace {

Densify seeded(std::uint32_t seed)
{
    return fxtest::seededStage<Densify>(seed);
}

Densify configured(const float parameters[4], double rate)
{
    Densify stage = seeded(21u);
    for (int i = 0; i < 4; ++i)
        stage.setParameter(i, parameters[i]);
    stage.sampleRate = static_cast<float>(rate);
    return stage;
}

// The first four outputs for the left input 0.5, 0.5, -0.25, 0, worked through the
// equations by hand. Frame 1, with the history still zero: half = x / 2, and with the
// highpass at 0 the shaper sees half and x themselves, so
//   dh = S(x / 2) - x / 2, dx = S(x) - x, y = (k dx + k (1 - k) dh) / 1.187 + x.
// The engine's settings make S one sine stage, S(v) = sin(1.57079633 v) (plus 3e-8 of
// a second one): S(0.25) = 0.38268343856, S(0.5) = 0.70710678795, so
//   y = (0.91596559 * 0.20710678795 + 0.91596559 * 0.08403441 * 0.13268343856) / 1.187 + 0.5
//     = 0.66842096425.
// Density 0 makes S(v) = 1 - cos(1.57079633 v): S(0.25) = 0.07612046, S(0.5) = 0.29289322,
// y = 0.32890762529. Highpass 0.5 at 44.1 kHz gives a = 0.125: the shaper sees
// 0.875 x and 0.875 half, y = 0.60934100376. Frames 2 to 4 carry the history, the rings
// and the carry on in the same way.
struct Worked
{
    float parameters[4];
    double rate;
    double y[4];
};

class DensifyWorked : public ::testing::TestWithParam<Worked>
{
};

TEST_P(DensifyWorked, FirstFramesMatchTheHandWorkedValues)
{
    const Worked& w = GetParam();
    Densify stage = configured(w.parameters, w.rate);
    std::vector<double> l = {0.5, 0.5, -0.25, 0.0};
    std::vector<double> r(4, 0.0);
    double* ch[2] = {l.data(), r.data()};
    stage.processDoubleReplacing(ch, ch, 4);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(l[i], w.y[i], 1e-10) << "frame " << i + 1;
    // Frame 4's input is 0, which the guard turns into a tiny state value.
    EXPECT_NEAR(l[3], w.y[3], 1e-7) << "frame 4";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DensifyWorked,
    ::testing::Values(
        Worked{{0.4f, 0.0f, 1.0f, 1.0f}, 48000.0, {0.66842096425, 0.70118118777, -0.31908877572, -0.04270380748}},
        Worked{{0.0f, 0.0f, 1.0f, 1.0f}, 44100.0, {0.32890762529, 0.31113659203, -0.14099233527, 0.07730498141}},
        Worked{{0.4f, 0.5f, 1.0f, 1.0f}, 44100.0, {0.60934100376, 0.57513784757, -0.42904642132, -0.13330681306}},
        // 7.02 stages: six whole sines and 0.65 of a seventh; output 0.4 at 30 % wet
        Worked{{0.73f, 0.9f, 0.4f, 0.3f}, 96000.0, {0.46213599221, 0.45286663907, -0.28750113735, -0.09116133891}}));

struct DensifyCase
{
    float parameters[4];
    double rate;
};

const DensifyCase settingsCases[] = {
    {{0.4f, 0.0f, 1.0f, 1.0f}, 48000.0},   // the engine's
    {{0.2f, 0.0f, 1.0f, 1.0f}, 44100.0},   // defaults
    {{0.0f, 0.5f, 0.7f, 0.6f}, 96000.0},   // 1 - cos shaper
    {{1.0f, 0.25f, 1.0f, 1.0f}, 44100.0},  // fifteen stages
    {{0.73f, 0.9f, 0.4f, 0.3f}, 192000.0}, // partial stage
    {{2.0f, 0.1f, 1.0f, 1.0f}, 44100.0},   // beyond 0..1
};

class DensifySettings : public ::testing::TestWithParam<DensifyCase>
{
};

TEST_P(DensifySettings, FloatPathIsTheDitheredDoublePath)
{
    const DensifyCase& c = GetParam();
    const Densify stage = configured(c.parameters, c.rate);
    fxtest::expectFloatPathIsDitheredDoublePath(stage, fxtest::testSignal(1200, 0.8, 3), 64);
    fxtest::expectFloatPathIsDitheredDoublePath(stage, fxtest::testSignal(500, 1.0, 4), 7);
}

INSTANTIATE_TEST_SUITE_P(Settings, DensifySettings, ::testing::ValuesIn(settingsCases));

// Outputs over the whole test signal (loud passages where the shaper clamps, noise, a
// step, guard values) recorded once, when this implementation matched both the worked
// values above and a separate step-by-step evaluation of its equations. A change here
// changes the sound.
struct Frozen
{
    int setting; // index into settingsCases
    int frame;
    double left;
    double right;
};

class DensifyFrozen : public ::testing::TestWithParam<Frozen>
{
};

TEST_P(DensifyFrozen, TestSignalGivesTheRecordedOutput)
{
    const Frozen& f = GetParam();
    const DensifyCase& c = settingsCases[f.setting];
    const auto out = fxtest::runDoubleDirect(configured(c.parameters, c.rate), fxtest::testSignal(1200, 0.8, 3));
    const auto i = static_cast<std::size_t>(f.frame);
    EXPECT_DOUBLE_EQ(out.left[i], f.left) << "{" << f.setting << ", " << f.frame << ", " << fxtest::exact(out.left[i])
                                          << ", " << fxtest::exact(out.right[i]) << "}";
    EXPECT_DOUBLE_EQ(out.right[i], f.right);
}

INSTANTIATE_TEST_SUITE_P(Recorded, DensifyFrozen,
                         ::testing::Values(Frozen{0, 120, 0.51134672834790607, 0.46781846108567848},
                                           Frozen{0, 392, 0.94260467253272484, -0.93486180012755593},
                                           Frozen{0, 1199, 0.95221911958594441, -0.95199090150061394},
                                           Frozen{1, 120, 0.34100172205032897, 0.31144713057310613},
                                           Frozen{1, 392, 0.80000000212497535, -0.80000000200959753},
                                           Frozen{1, 1199, 0.80000000226824175, -0.80000000226484103},
                                           Frozen{2, 120, 0.13561677146078913, 0.12489426454337055},
                                           Frozen{2, 392, 0.55310864851646468, -0.5001084485256686},
                                           Frozen{2, 1199, 0.32302224813591868, -0.32282919717234476},
                                           Frozen{3, 120, 0.85737293224576661, -0.72781953133270338},
                                           Frozen{3, 392, 0.8873840886099883, -1.159407771320131},
                                           Frozen{3, 1199, 1.0025301727640634, -1.0013304560867515},
                                           Frozen{4, 120, 0.27393811333191165, 0.26823063709635092},
                                           Frozen{4, 392, 0.65729134508568809, -0.70065115944333978},
                                           Frozen{4, 1199, 0.56405020686464646, -0.56366877836455409},
                                           Frozen{5, 120, 1.0051476008318587, 1.0112863211088203},
                                           Frozen{5, 392, 0.93137170709180894, -1.2575146039260028},
                                           Frozen{5, 1199, 1.0025232136143747, -1.0015659334944687}));

TEST(Densify, DefaultsPassTheInputWithinOneHundredMillionth)
{
    Densify d = seeded(2u);
    fxtest::Stereo io = fxtest::testSignal(2000, 1.0);
    const fxtest::Stereo input = io;
    double* ch[2] = {io.left.data(), io.right.data()};
    d.processDoubleReplacing(ch, ch, 2000);
    for (std::size_t i = 0; i < input.left.size(); ++i)
        if (std::fabs(input.left[i]) >= 1.18e-23) // guarded values are checked elsewhere
            EXPECT_NEAR(io.left[i], input.left[i], 1e-8) << i;
}

TEST(Densify, DryWetZeroGivesTheGuardedInputExactly)
{
    Densify d = seeded(2u);
    d.setParameter(Densify::dryWet, 0.0f);
    d.setParameter(Densify::density, 1.0f);
    fxtest::Stereo io = fxtest::testSignal(300, 1.0);
    std::fill(io.left.begin(), io.left.begin() + 10, 0.25);
    const fxtest::Stereo input = io;
    double* ch[2] = {io.left.data(), io.right.data()};
    d.processDoubleReplacing(ch, ch, 300);
    EXPECT_TRUE(std::equal(io.left.begin(), io.left.begin() + 10, input.left.begin()));
}

TEST(Densify, ParameterDisplays)
{
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    for (const Case c : {Case{0, 0.0f, "-1.00"}, Case{0, 0.2f, "0.00"}, Case{0, 1.0f, "4.00"}, Case{0, 0.4f, "1.00"},
                         Case{1, 0.25f, "0.25"}, Case{2, 1.0f, "1.00"}, Case{3, 0.5f, "0.50"}})
    {
        Densify d = seeded(1u);
        d.setParameter(c.index, c.value);
        char text[9] = {};
        d.getParameterDisplay(c.index, text);
        EXPECT_STREQ(text, c.text) << c.index << " " << c.value;
    }
    const char* names[] = {"Density", "Highpass", "Output", "Dry/Wet"};
    Densify d = seeded(1u);
    for (int i = 0; i < 4; ++i)
    {
        char text[9] = {};
        d.getParameterName(i, text);
        EXPECT_STREQ(text, names[i]);
        char label[9] = {'x'};
        d.getParameterLabel(i, label);
        EXPECT_STREQ(label, "");
    }
    char untouched[9] = "keep";
    d.getParameterName(4, untouched);
    d.getParameterDisplay(4, untouched);
    EXPECT_STREQ(untouched, "keep");
}

TEST(Densify, ChunksClampOnTheWayInOnly)
{
    Densify d = seeded(1u);
    float chunk[4] = {-0.5f, 2.0f, 0.3f, 1.0f};
    EXPECT_EQ(d.setChunk(chunk), 0);
    EXPECT_EQ(d.getParameter(0), 0.0f);
    EXPECT_EQ(d.getParameter(1), 1.0f);
    EXPECT_EQ(d.getParameter(2), 0.3f);
    EXPECT_EQ(d.getParameter(3), 1.0f);
    d.setParameter(1, 2.0f);
    EXPECT_EQ(d.getParameter(1), 2.0f);

    void* data = nullptr;
    EXPECT_EQ(d.getChunk(&data), 16);
    const float* values = static_cast<const float*>(data);
    EXPECT_EQ(values[1], 2.0f);
    EXPECT_EQ(values[2], 0.3f);
    std::free(data);
}

TEST(Densify, FarOutDensityStaysBoundedAndActsAsTwo)
{
    const fxtest::Stereo input = fxtest::testSignal(200);
    Densify a = seeded(7u);
    Densify b = a;
    a.setParameter(Densify::density, 1e30f);
    b.setParameter(Densify::density, 2.0f);
    fxtest::Stereo outA = input;
    fxtest::Stereo outB = input;
    double* chA[2] = {outA.left.data(), outA.right.data()};
    double* chB[2] = {outB.left.data(), outB.right.data()};
    a.processDoubleReplacing(chA, chA, 200);
    b.processDoubleReplacing(chB, chB, 200);
    EXPECT_TRUE(fxtest::sameBits(outA.left, outB.left));

    Densify c = seeded(7u);
    c.setParameter(Densify::density, -1e30f);
    c.processDoubleReplacing(chA, chA, 200); // returns: a whole negative density keeps fraction 1
    EXPECT_TRUE(std::isfinite(outA.left[199]));
}

} // namespace
