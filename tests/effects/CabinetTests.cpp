/*
 * Checks the Cabinet stage bit for bit against ReferenceCabinet, a direct transcription of its
 * per-frame equations, across parameter sets and sample rates, then checks parts of its behaviour
 * on their own. The reference keeps the same per-channel state as the stage plus a shared counter,
 * flip flag and ring index; run processes one block in place and is called by
 * fxtest::expectBothPathsMatch on the same chunks the stage gets, so state carries between calls.
 * Real work happens once per cycle of 1 to 4 frames, set by the rate, and the frames between are
 * filled by straight-line steps.
 */
#include "EffectTestSupport.h"
#include "ReferenceCheck.h"

#include "effects/base/CubeRoot.h"
#include "effects/cabinet/Cabinet.h"
#include "effects/cabinet/CabinetModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace zevavorevi::tarnwick;
using fx_Cabinet::Cabinet;

namespace {

// The stage written out plainly from its equations, channel by channel. The
// cube roots use the correctly rounded cube root (tested on its own).
struct ReferenceCabinet
{
    // Per-channel memory: hist holds the last three inputs, line the slewed inputs with line[t]
    // from t processed frames back, ring the rectified values behind the running average, soft
    // four saturator integrators, pair two error accumulators, and slots the values emitted until
    // the next processed frame.
    struct Ch
    {
        double hist[3] = {};
        double pair[2] = {};
        double held = 0.0;
        double line[83] = {};
        double inLast = 0.0, halfInLast = 0.0, outLast = 0.0, halfOutLast = 0.0, finalLast = 0.0;
        double ring[21] = {};
        double average = 0.0;
        double soft[4] = {};
        double slots[5] = {};
    } ch[2];
    // flip alternates on each processed frame and picks the soft slot and the error accumulator
    // used; ringIndex steps down from 10 and is put back to 10 once it leaves 0 to 10.
    bool flip = false;
    int ringIndex = 0;
    // counter counts input frames since the last processed one; state is the per-channel dither
    // state handed to the fxtest helpers.
    int counter = 0;
    std::uint32_t state[2];
    int sizeStageResets = 0;

    // Limits the step from last by rise upward and fall downward and stores the result as the new
    // last; with last 0, v 1 and rise 0.2 it returns 0.2.
    static double slew(double v, double& last, double rise, double fall)
    {
        const double d = v - last;
        double r = v;
        if (d > rise)
            r = last + rise;
        if (-d > fall)
            r = last - fall;
        last = r;
        return r;
    }

    void run(float rate, const float p[6], std::vector<double>* io[2], std::vector<float>* floatOut[2])
    {
        // One processed frame per floor(rate / 44100) input frames, held to 1 to 4: 48000 gives 1,
        // 96000 gives 2, 192000 gives 4, and 22050 gives 0, raised to 1.
        int cycle = static_cast<int>(std::floor(static_cast<double>(rate) * (1.0 / 44100.0)));
        cycle = cycle < 1 ? 1 : (cycle > 4 ? 4 : cycle);
        // If the cycle shrank since the last call, counter is pulled down to cycle - 1 so the very
        // next frame is processed.
        if (counter > cycle - 1)
            counter = cycle - 1;
        // 0.25 gives floor(1.49975) + 1 = 2, 1.0 gives 6, and 1.5 gives 9, which matches no table
        // entry.
        const int model = static_cast<int>(std::floor(static_cast<double>(p[0]) * 5.999) + 1.0);
        // The second setting to the fourth power: 0.66 gives 0.18974736.
        const float intensity = p[1] * p[1] * (p[1] * p[1]);
        const double quiet = 1.0 - static_cast<double>(p[2]);
        // For a loudness of 0.33 rise is 0.67 to the fifth plus 0.021, 0.15601251; fall, outRise,
        // outFall and trim then alternate cube and square roots, about 0.5383, 0.7337, 0.9019 and
        // 0.9497.
        const double rise = quiet * quiet * quiet * quiet * quiet + 0.021;
        const double fall = exactCubeRoot(rise);
        const double outRise = std::sqrt(fall);
        const double outFall = exactCubeRoot(outRise);
        const double trim = std::sqrt(outFall);
        // A size of 0.66 gives softSize 0.34 × 0.125 + 0.0298 = 0.0723, softLeak 0.000653411 and
        // softNorm 0.9876.
        const double softSize = (1.0 - static_cast<double>(p[3])) * 0.125 + 0.0298;
        const double softLeak = softSize * softSize * 0.125;
        const double softNorm = softSize * 12.0 + 0.12;
        // A size of 0.66 gives 4 - trunc(-3.3) = 7; a size of 4.0 would give 24 and is held to 9.
        int window = 4 - static_cast<int>(std::trunc(static_cast<double>(p[3]) * -5.0));
        window = window < 4 ? 4 : (window > 9 ? 9 : window);
        // For 0.33 offAxis is 0.035937; outGain is 0.25 for an output of 0.5, and levelScale is 5
        // × 0.4356 × 0.1089 = 0.2371842.
        const float offAxis = p[4] * p[4] * p[4];
        const float outGain = p[5] * p[5];
        const double levelScale = 5.0 * static_cast<double>(p[1] * p[1]) * static_cast<double>(p[2] * p[2]);

        for (std::size_t i = 0; i < io[0]->size(); ++i)
        {
            double x[2];
            for (int c = 0; c < 2; ++c)
            {
                x[c] = fxtest::plainGuard((*io[c])[i], state[c]);
            }
            ++counter;
            if (counter == cycle)
            {
                if (ringIndex < 0 || ringIndex > 10)
                    ringIndex = 10;
                for (int c = 0; c < 2; ++c)
                {
                    Ch& s = ch[c];
                    const double xv = x[c];
                    // h estimates the value halfway between the previous and current input,
                    // averaging the two with a small correction from older history.
                    const double h = ((s.hist[0] - s.hist[1]) * 0.05 + s.hist[2] + xv) * 0.5;
                    s.hist[0] = s.hist[1];
                    s.hist[1] = s.hist[2];
                    s.hist[2] = xv;
                    const double xs = slew(xv, s.inLast, rise, fall);
                    const double hs = slew(h, s.halfInLast, rise, fall);
                    const double hd = hs - xs;
                    // Each value is written twice, ten apart, so the read at ringIndex + window,
                    // at most 19, stays within the 21 entries without wrapping.
                    s.ring[ringIndex] = std::fabs(xs);
                    s.ring[ringIndex + 10] = std::fabs(xs);
                    // Running average: add the new value over window, drop the value at ringIndex
                    // + window over window, then leak 0.0001; the result is held to 0 to 13.
                    s.average =
                        ((s.ring[ringIndex] / window + s.average) - s.ring[ringIndex + window] / window) - 0.0001;
                    if (s.average < 0.0)
                        s.average = 0.0;
                    else if (s.average > 13.0)
                        s.average = 13.0;
                    // Shift before storing so line[0] holds the current slewed input and the FIR
                    // reads taps 1 to taps, the same entries cabModelSum reads.
                    for (int k = 82; k >= 1; --k)
                        s.line[k] = s.line[k - 1];
                    s.line[0] = xs;
                    const double level = s.average / window * levelScale;
                    double fir = 0.0;
                    if (model >= 1 && model <= 6)
                    {
                        const auto& m = fx_Cabinet::cabModelTable[model - 1];
                        for (int t = 1; t <= m.taps; ++t)
                            fir = fir + (m.rows[t - 1].q * level + m.rows[t - 1].p) * s.line[t];
                    }
                    // Mix dry and FIR by intensity and divide by 1 + 4 × intensity; at 0.18974736
                    // the divisor is about 1.759.
                    const double out = (xs * (1.0 - intensity) + fir * intensity) / (1.0 + 4.0 * intensity);
                    const double hout = out + hd;
                    const double os = slew(out, s.outLast, rise, fall);
                    const double hos = slew(hout, s.halfOutLast, rise, fall);
                    double m = 0.0;
                    double hm = 0.0;
                    // One pass for the full-frame value and one for the half-frame value, each
                    // through its own pair of integrators, slots 0 and 1 or 2 and 3, alternating
                    // with flip; each is a cubic soft clip v - v³ × softSize, nudged toward zero
                    // by softLeak, then mixed with its input by offAxis.
                    for (int half = 0; half < 2; ++half)
                    {
                        const double in = half == 0 ? os : hos;
                        const int slot = (half == 0 ? 0 : 2) + (flip ? 0 : 1);
                        double v = in * softSize + s.soft[slot];
                        v = v - v * v * v * softSize;
                        if (v > 0.0)
                            v -= softLeak;
                        if (v < 0.0)
                            v += softLeak;
                        s.soft[slot] = v;
                        // Any magnitude above 100 clears all four integrators at once and is
                        // counted, so a test can confirm this case was reached.
                        if (std::fabs(v) > 100.0)
                        {
                            ++sizeStageResets;
                            s.soft[0] = s.soft[1] = s.soft[2] = s.soft[3] = 0.0;
                            v = 0.0;
                        }
                        (half == 0 ? m : hm) = v / softNorm * offAxis + in * (1.0 - offAxis);
                    }
                    double terms[2];
                    // Each pass decays both accumulators by 0.94, adds the error to the one flip
                    // selects and subtracts it from the other, so both errors go through the same
                    // pair in turn.
                    const double errors[2] = {hm - h, m - xv};
                    for (int k = 0; k < 2; ++k)
                    {
                        s.pair[0] *= 0.94;
                        s.pair[1] *= 0.94;
                        const int taker = flip ? 0 : 1;
                        s.pair[taker] += errors[k];
                        s.pair[1 - taker] -= errors[k];
                        terms[k] = 0.94 * s.pair[taker];
                    }
                    double y = terms[1] + terms[0] + s.held + xv;
                    // Half of this frame's second term is carried into the next frame's sum.
                    s.held = terms[1] * 0.5;
                    // The final slew uses the output limits; afterwards the result is divided by
                    // trim and scaled by outGain.
                    const double d = y - s.finalLast;
                    if (d > outRise)
                        y = s.finalLast + outRise;
                    if (-d > outFall)
                        y = s.finalLast - outFall;
                    s.finalLast = y;
                    y = y / trim * outGain;
                    double* o = s.slots;
                    // Slot 0 takes the previous result and the last slot the new one, with the
                    // rest evenly spaced between: quarters for a cycle of 4, thirds for 3, a
                    // midpoint for 2; a cycle of 1 stores only the new result.
                    if (cycle == 4)
                    {
                        o[0] = o[4];
                        o[2] = (o[0] + y) * 0.5;
                        o[1] = (o[2] + o[0]) * 0.5;
                        o[3] = (y + o[2]) * 0.5;
                        o[4] = y;
                    }
                    else if (cycle == 3)
                    {
                        o[0] = o[3];
                        o[1] = (2.0 * o[0] + y) / 3.0;
                        o[2] = (o[0] + 2.0 * y) / 3.0;
                        o[3] = y;
                    }
                    else if (cycle == 2)
                    {
                        o[0] = o[2];
                        o[1] = (o[0] + y) * 0.5;
                        o[2] = y;
                    }
                    else
                    {
                        o[0] = y;
                    }
                }
                // These change once per processed frame, after both channels, so both channels use
                // the same ring position and slots.
                --ringIndex;
                flip = !flip;
                counter = 0;
            }
            // counter is 0 right after processing, so that frame emits slot 0, the previous
            // result, and later frames step along the line to the new one; with a cycle of 1 slot
            // 0 is the new result.
            const double y[2] = {ch[0].slots[counter], ch[1].slots[counter]};
            fxtest::finishReferenceFrame(i, y, state, io, floatOut);
        }
    }
};

Cabinet seeded(std::uint32_t seed)
{
    return fxtest::seededStage<Cabinet>(seed);
}

struct CabinetCase
{
    float parameters[6];
    double rate;
};

class CabinetEquations : public ::testing::TestWithParam<CabinetCase>
{
};

TEST_P(CabinetEquations, BothPathsFollowTheEquations)
{
    const CabinetCase& c = GetParam();
    Cabinet stage = seeded(31u);
    for (int i = 0; i < 6; ++i)
        stage.setParameter(i, c.parameters[i]);
    stage.sampleRate = static_cast<float>(c.rate);
    // Calls of 37 frames, so cycles and frame groups also span calls.
    fxtest::expectBothPathsMatch(stage, ReferenceCabinet{}, fxtest::testSignal(1500, 0.9, 5), 37,
                                 [&](ReferenceCabinet& r, std::vector<double>** io, std::vector<float>** out) {
                                     r.run(static_cast<float>(c.rate), c.parameters, io, out);
                                 });
}

// 0.25 × 5.999 is about 1.5, the middle of model 2's range; 3.5 / 6 and 0.5 / 6 likewise pick
// models 4 and 1, and rates 132300 and 192000 give cycles 3 and 4.
constexpr float mid = static_cast<float>(1.5 / 6.0);
INSTANTIATE_TEST_SUITE_P(
    Settings, CabinetEquations,
    ::testing::Values(CabinetCase{{mid, 0.66f, 0.33f, 0.66f, 0.33f, 0.5f}, 48000.0},
                      CabinetCase{{static_cast<float>(3.5 / 6.0), 0.66f, 0.33f, 0.66f, 0.33f, 0.5f}, 96000.0},
                      CabinetCase{{static_cast<float>(0.5 / 6.0), 0.66f, 0.33f, 0.66f, 0.33f, 0.5f}, 44100.0},
                      CabinetCase{{0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f}, 132300.0},
                      CabinetCase{{1.0f, 0.9f, 0.9f, 1.0f, 0.0f, 0.8f}, 192000.0},
                      CabinetCase{{0.7f, 0.3f, 0.0f, 0.5f, 0.6f, 0.3f}, 22050.0},
                      CabinetCase{{1.5f, 0.66f, 0.33f, 0.66f, 0.33f, 0.5f}, 48000.0},  // no model: fir 0
                      CabinetCase{{0.9f, 0.66f, 0.33f, 4.0f, 0.33f, 0.5f}, 48000.0})); // window held to 9

// Rate handling: the rate enters only through the cycle length.
struct RatePair
{
    double rate;
    double sameAs;
    int cycleLength;
};

class CabinetRates : public ::testing::TestWithParam<RatePair>
{
};

TEST_P(CabinetRates, CycleLengthAndEquivalentRates)
{
    // Rates with the same floor(rate / 44100) after clamping must give bit-identical output: 48000
    // and 44100 both give 1, and 384000 is held at 4 like 176400.
    const RatePair r = GetParam();
    Cabinet c = seeded(1u);
    c.sampleRate = static_cast<float>(r.rate);
    EXPECT_EQ(c.blockSettings().cycleLength, r.cycleLength);

    const auto input = fxtest::toFloat(fxtest::testSignal(800));
    auto a = fxtest::makeEffect("Cabinet", r.rate, fxtest::engineParameters("Cabinet", 1));
    auto b = fxtest::makeEffect("Cabinet", r.sameAs, fxtest::engineParameters("Cabinet", 1));
    const auto outA = fxtest::runFloat(*a, input);
    const auto outB = fxtest::runFloat(*b, input);
    EXPECT_TRUE(fxtest::sameBits(outA.left, outB.left));
    EXPECT_TRUE(fxtest::sameBits(outA.right, outB.right));
}

INSTANTIATE_TEST_SUITE_P(Table, CabinetRates,
                         ::testing::Values(RatePair{22050.0, 44100.0, 1}, RatePair{32000.0, 44100.0, 1},
                                           RatePair{44100.0, 44100.0, 1}, RatePair{48000.0, 44100.0, 1},
                                           RatePair{88200.0, 88200.0, 2}, RatePair{96000.0, 88200.0, 2},
                                           RatePair{132300.0, 132300.0, 3}, RatePair{144000.0, 132300.0, 3},
                                           RatePair{176400.0, 176400.0, 4}, RatePair{192000.0, 176400.0, 4},
                                           RatePair{384000.0, 176400.0, 4}));

TEST(Cabinet, RunawaySizeStageResetsLikeTheReference)
{
    // A loud input with the smallest cabinet and no room loudness drives the
    // size stage past 100, which must reset its integrators.
    const float p[6] = {0.6f, 0.8f, 0.0f, 0.0f, 0.9f, 0.5f};
    // Loudness 0 gives rise 1.021 and size 0 the largest softSize, 0.1548; resets is copied from
    // the reference after its last call, and the bitwise match means the stage reset at the same
    // frames.
    Cabinet stage = seeded(41u);
    for (int i = 0; i < 6; ++i)
        stage.setParameter(i, p[i]);
    stage.sampleRate = 48000.0f;
    fxtest::Stereo input = fxtest::testSignal(1200, 150.0, 8);
    int resets = 0;
    fxtest::expectBothPathsMatch(stage, ReferenceCabinet{}, input, 61,
                                 [&](ReferenceCabinet& r, std::vector<double>** io, std::vector<float>** out) {
                                     r.run(48000.0f, p, io, out);
                                     resets = r.sizeStageResets;
                                 });
    EXPECT_GT(resets, 0);
}

TEST(Cabinet, FramesBetweenProcessedOnesAreStraightLines)
{
    for (const int cycle : {2, 3, 4})
    {
        Cabinet c = seeded(2u);
        c.sampleRate = static_cast<float>(44100.0 * cycle);
        fxtest::Stereo io = fxtest::testSignal(400, 0.8, 9);
        double* ch[2] = {io.left.data(), io.right.data()};
        c.processDoubleReplacing(ch, ch, 400);
        // Processed results appear at frames where the frame index + 1 is a
        // multiple of the cycle; the frames after follow the line to the next.
        for (int k = cycle - 1; k + cycle < 400; k += cycle)
        {
            const double from = io.left[static_cast<std::size_t>(k)];
            const double to = io.left[static_cast<std::size_t>(k + cycle)];
            for (int j = 1; j < cycle; ++j)
            {
                // Step j lies j / cycle of the way from one processed result to the next; for a
                // cycle of 4, j = 2 is the midpoint.
                const double expected = from + (to - from) * j / cycle;
                EXPECT_NEAR(io.left[static_cast<std::size_t>(k + j)], expected, 1e-12 * (1.0 + std::fabs(to)))
                    << cycle << " " << k << " " << j;
            }
        }
    }
}

TEST(Cabinet, RateFallClampsTheCycleSoTheNextFrameIsProcessed)
{
    const float p[6] = {0.25f, 0.66f, 0.33f, 0.66f, 0.33f, 0.5f};
    Cabinet c = seeded(3u);
    for (int i = 0; i < 6; ++i)
        c.setParameter(i, p[i]);
    ReferenceCabinet ref;
    // The reference starts from the stage's dither states so both run from the same state.
    ref.state[0] = c.ditherStateL;
    ref.state[1] = c.ditherStateR;

    fxtest::Stereo first = fxtest::testSignal(7, 0.5, 2);
    fxtest::Stereo second = fxtest::testSignal(20, 0.5, 4);
    fxtest::Stereo refFirst = first;
    fxtest::Stereo refSecond = second;
    std::vector<double>* r1[2] = {&refFirst.left, &refFirst.right};
    std::vector<double>* r2[2] = {&refSecond.left, &refSecond.right};
    ref.run(192000.0f, p, r1, nullptr);
    ref.run(44100.0f, p, r2, nullptr);

    // At 192000 the cycle is 4: frame 4 is processed and frames 5 to 7 leave counter at 3; at
    // 44100 the cycle is 1, so counter is pulled to 0 and the next frame is processed at once, as
    // in the reference.
    c.sampleRate = 192000.0f;
    double* a[2] = {first.left.data(), first.right.data()};
    c.processDoubleReplacing(a, a, 7);
    EXPECT_EQ(c.cycleCounter, 3);
    c.sampleRate = 44100.0f;
    double* b[2] = {second.left.data(), second.right.data()};
    c.processDoubleReplacing(b, b, 20);
    EXPECT_TRUE(fxtest::sameBits(second.left, refSecond.left));
    EXPECT_TRUE(fxtest::sameBits(second.right, refSecond.right));
}

TEST(Cabinet, EngineSettingsGiveTheStatedBlockValues)
{
    Cabinet c = seeded(1u);
    const auto p = fxtest::engineParameters("Cabinet", 1);
    for (int i = 0; i < 6; ++i)
        c.setParameter(i, p[static_cast<std::size_t>(i)]);
    const Cabinet::BlockSettings s = c.blockSettings();
    // These match the formulas in ReferenceCabinet::run for the settings 0.25, 0.66, 0.33, 0.66,
    // 0.33, 0.5.
    EXPECT_EQ(s.cabModel, 2);
    EXPECT_NEAR(s.intensity, 0.1897474, 5e-8);
    EXPECT_NEAR(s.riseLimit, 0.1560125, 5e-8);
    EXPECT_NEAR(s.fallLimit, 0.5383356, 5e-8);
    EXPECT_NEAR(s.outRiseLimit, 0.7337136, 5e-8);
    EXPECT_NEAR(s.outFallLimit, 0.9019356, 5e-8);
    EXPECT_NEAR(s.outTrim, 0.9497029, 5e-8);
    EXPECT_NEAR(s.softSize, 0.0723, 5e-8);
    EXPECT_NEAR(s.softLeak, 0.000653411, 5e-10);
    EXPECT_NEAR(s.softNorm, 0.9876, 5e-7);
    EXPECT_EQ(s.averageWindow, 7);
    EXPECT_NEAR(s.offAxisMix, 0.0359370, 5e-8);
    EXPECT_EQ(s.cabOutputGain, 0.25f);
    EXPECT_NEAR(s.levelScale, 0.2371842, 5e-8);
}

TEST(Cabinet, OutputLevelZeroAndOne)
{
    const fxtest::Stereo input = fxtest::testSignal(600);
    auto run = [&](float output) {
        auto e = fxtest::makeEffect("Cabinet", 48000.0, {0.25f, 0.66f, 0.33f, 0.66f, 0.33f, output});
        return fxtest::runDouble(*e, input);
    };
    // Output 0 squares to a gain of 0, so the double path is silent; output 1 gives gain 1 against
    // 0.25 for 0.5, an exact factor of 4 since scaling by a power of two loses nothing.
    const auto silent = run(0.0f);
    for (double v : silent.left)
        EXPECT_EQ(v, 0.0);
    const auto half = run(0.5f);
    const auto full = run(1.0f);
    for (std::size_t i = 0; i < input.left.size(); ++i)
        EXPECT_EQ(full.left[i], half.left[i] * 4.0);

    auto e = fxtest::makeEffect("Cabinet", 48000.0, {0.25f, 0.66f, 0.33f, 0.66f, 0.33f, 0.0f});
    const auto dithered = fxtest::runFloat(*e, fxtest::toFloat(input));
    // Even at zero gain the float path may leave only values below 5.5e-8.
    for (float v : dithered.left)
        EXPECT_LT(std::fabs(v), 5.5e-8f);
}

TEST(Cabinet, ParameterTexts)
{
    struct Case
    {
        float cabType;
        const char* name;
    };
    // Settings a little below 0 still show the first name, while 1.01 and -0.5 leave the buffer's
    // "keep" untouched.
    for (const Case c : {Case{0.0f, "HPStack"}, Case{static_cast<float>(1.5 / 6), "Vintage"},
                         Case{static_cast<float>(2.5 / 6), "Boutiqe"}, Case{static_cast<float>(3.5 / 6), "Large C"},
                         Case{static_cast<float>(4.5 / 6), "Small C"}, Case{1.0f, "BassAmp"}, Case{-0.1f, "HPStack"},
                         Case{1.01f, "keep"}, Case{-0.5f, "keep"}})
    {
        Cabinet cab = seeded(1u);
        cab.setParameter(0, c.cabType);
        char text[9] = "keep";
        cab.getParameterDisplay(0, text);
        EXPECT_STREQ(text, c.name) << c.cabType;
    }
    Cabinet cab = seeded(1u);
    const char* names[] = {"CabType", "Intense", "Rm Loud", "CabSize", "OffAxis", "Output"};
    const char* displays[] = {"HPStack", "0.66", "0.33", "0.66", "0.33", "0.50"};
    for (int i = 0; i < 6; ++i)
    {
        char text[9] = {};
        cab.getParameterName(i, text);
        EXPECT_STREQ(text, names[i]);
        cab.getParameterDisplay(i, text);
        EXPECT_STREQ(text, displays[i]);
        cab.getParameterLabel(i, text);
        EXPECT_STREQ(text, "");
    }
    // Indices outside 0 to 5 read as 0.
    EXPECT_EQ(cab.getParameter(6), 0.0f);
    EXPECT_EQ(cab.getParameter(-1), 0.0f);
}

TEST(Cabinet, ChunkCopiesParametersExactly)
{
    Cabinet a = seeded(1u);
    const float values[6] = {0.75f, 0.1f, 0.2f, 0.3f, 0.4f, 0.9f};
    for (int i = 0; i < 6; ++i)
        a.setParameter(i, values[i]);
    void* data = nullptr;
    // 24 bytes, four per setting; the buffer is the caller's to release with std::free.
    ASSERT_EQ(a.getChunk(&data), 24);
    Cabinet b = seeded(2u);
    EXPECT_EQ(b.setChunk(data), 0);
    std::free(data);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.getParameter(i), values[i]);

    const float wild[6] = {-1.0f, 2.0f, 0.5f, 1.0f, 0.0f, 1.5f};
    // Values outside 0 to 1 are clamped on load, -1 to 0 and 2.0 and 1.5 to 1.
    b.setChunk(wild);
    const float clamped[6] = {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.getParameter(i), clamped[i]);
}

} // namespace
