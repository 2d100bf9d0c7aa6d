#include "EffectTestSupport.h"
#include "ReferenceCheck.h"

#include "effects/densify/Densify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace zevavorevi::tarnwick;
using fx_Densify::Densify;

namespace {

// The stage written out plainly from its equations.
struct ReferenceDensify
{
    double hist[2][3] = {};
    double ringA[2] = {};
    double ringB[2] = {};
    double carry[2] = {};
    double lpIn[2] = {};
    double lpHalf[2] = {};
    std::uint32_t state[2];

    static double shape(double v, double density, double fraction)
    {
        double count = density;
        while (count > 1.0)
        {
            const bool wasPositive = v > 0.0;
            v = std::sin(std::min(std::fabs(v) * 1.57079633, 1.57079633));
            if (!wasPositive)
                v = -v;
            count = count - 1.0;
        }
        double b = std::min(std::fabs(v) * 1.57079633, 1.57079633);
        b = density > 0.0 ? std::sin(b) : 1.0 - std::cos(b);
        return v > 0.0 ? b * fraction + (1.0 - fraction) * v : (1.0 - fraction) * v - b * fraction;
    }

    void run(float rate, const float p[4], std::vector<double>* io[2], std::vector<float>* floatOut[2])
    {
        const double overallScale = static_cast<double>(rate) * 2.2675736961451248e-05;
        const double d = static_cast<double>(p[0]) * 5.0 - 1.0;
        double fraction = std::fabs(d);
        while (fraction > 1.0)
            fraction = fraction - 1.0;
        const double density = d * std::fabs(d);
        const double a = static_cast<double>(powf(p[1], 3.0f)) / overallScale;
        const double gain = p[2];
        const double wet = p[3];
        const double k = 0.915965594177219;
        for (std::size_t i = 0; i < io[0]->size(); ++i)
        {
            double out[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const double x = fxtest::plainGuard((*io[ch])[i], state[ch]);
                double* h = hist[ch];
                const double half = ((h[0] - h[1]) * 0.041421356237309505 + (h[2] + x)) * 0.5;
                h[0] = h[1];
                h[1] = h[2];
                h[2] = x;
                lpHalf[ch] = (1.0 - a) * lpHalf[ch] + half * a;
                const double u = shape(half - lpHalf[ch], density, fraction);
                ringA[ch] = ringA[ch] * k;
                ringB[ch] = ringB[ch] * k;
                const double dh = u - half;
                ringB[ch] = dh + ringB[ch];
                ringA[ch] = ringA[ch] - dh;
                const double q1 = ringB[ch];
                lpIn[ch] = (1.0 - a) * lpIn[ch] + x * a;
                const double v = shape(x - lpIn[ch], density, fraction);
                ringA[ch] = ringA[ch] * k;
                ringB[ch] = ringB[ch] * k;
                const double dx = v - x;
                ringA[ch] = dx + ringA[ch];
                ringB[ch] = ringB[ch] - dx;
                const double y = ((ringA[ch] * k + q1 * k) + carry[ch]) / 1.187 + x;
                carry[ch] = ringA[ch] * k * 0.5;
                out[ch] = (y * gain) * wet + (1.0 - wet) * x;
            }
            fxtest::finishReferenceFrame(i, out, state, io, floatOut);
        }
    }
};

Densify seeded(std::uint32_t seed)
{
    return fxtest::seededStage<Densify>(seed);
}

struct DensifyCase
{
    float parameters[4];
    double rate;
};

class DensifyEquations : public ::testing::TestWithParam<DensifyCase>
{
};

TEST_P(DensifyEquations, BothPathsFollowTheEquations)
{
    const DensifyCase& c = GetParam();
    Densify stage = seeded(21u);
    for (int i = 0; i < 4; ++i)
        stage.setParameter(i, c.parameters[i]);
    stage.sampleRate = static_cast<float>(c.rate);
    fxtest::expectBothPathsMatch(stage, ReferenceDensify{}, fxtest::testSignal(1200, 0.8, 3), 64,
                                 [&](ReferenceDensify& r, std::vector<double>** io, std::vector<float>** out) {
                                     r.run(static_cast<float>(c.rate), c.parameters, io, out);
                                 });
}

INSTANTIATE_TEST_SUITE_P(Settings, DensifyEquations,
                         ::testing::Values(DensifyCase{{0.4f, 0.0f, 1.0f, 1.0f}, 48000.0},   // the engine's
                                           DensifyCase{{0.2f, 0.0f, 1.0f, 1.0f}, 44100.0},   // defaults
                                           DensifyCase{{0.0f, 0.5f, 0.7f, 0.6f}, 96000.0},   // 1 - cos shaper
                                           DensifyCase{{1.0f, 0.25f, 1.0f, 1.0f}, 44100.0},  // fifteen stages
                                           DensifyCase{{0.73f, 0.9f, 0.4f, 0.3f}, 192000.0}, // partial stage
                                           DensifyCase{{2.0f, 0.1f, 1.0f, 1.0f}, 44100.0})); // beyond 0..1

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
