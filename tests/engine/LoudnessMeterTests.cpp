#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "processor/LoudnessMeter.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;

namespace
{
LoudnessMeter preparedMeter (double window = 3.0, double sampleRate = rate)
{
    LoudnessMeter meter;
    meter.window = window;
    meter.prepare (sampleRate);
    return meter;
}

// Feeds the same signal to both pairs; returns how many blocks completed.
int feed (LoudnessMeter& meter, const std::vector<float>& left, const std::vector<float>& right)
{
    int blocks = 0;
    for (size_t i = 0; i < left.size(); ++i)
        blocks += meter.process (left[i], right[i], left[i], right[i]) ? 1 : 0;
    return blocks;
}
} // namespace

TEST (LoudnessMeter, CompletesABlockEverySixtyFourSamples)
{
    auto meter = preparedMeter();
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 63; ++i)
            EXPECT_FALSE (meter.process (0.1f, 0.1f, 0.1f, 0.1f));
        EXPECT_TRUE (meter.process (0.1f, 0.1f, 0.1f, 0.1f));
        EXPECT_EQ (meter.blockCount, 0);
    }
}

TEST (LoudnessMeter, SilenceGivesNoReading)
{
    auto meter = preparedMeter();
    const std::vector<float> silence (48000, 0.0f);
    EXPECT_EQ (feed (meter, silence, silence), 750);
    EXPECT_EQ (meter.dryShortSpan, 0.0);
    EXPECT_EQ (meter.dryLongSpan, 0.0);
    EXPECT_EQ (meter.wetShortSpan, 0.0);
    EXPECT_EQ (meter.wetLongSpan, 0.0);

    // A reset also returns a meter that has read something to no reading.
    const auto tone = sine (1000.0, 0.3f, 9600);
    feed (meter, tone, tone);
    EXPECT_GT (meter.dryShortSpan, 0.0);
    meter.reset();
    EXPECT_EQ (meter.dryShortSpan, 0.0);
    EXPECT_EQ (meter.longAverage[0], 0.0);
    EXPECT_EQ (meter.blockCount, 0);
}

TEST (LoudnessMeter, SpansGrowAsSpecifiedForASteadySignal)
{
    for (const double window : { 3.0, 10.0 })
    {
        auto meter = preparedMeter (window);
        const int blocks = (int) (window * rate / 64) + 100;
        const auto tone = sine (997.0, 0.3f, 64 * blocks);

        for (int block = 1; block <= blocks; ++block)
        {
            for (int i = 0; i < 64; ++i)
            {
                const float x = tone[(size_t) (64 * (block - 1) + i)];
                ASSERT_EQ (meter.process (x, x, x, x), i == 63);
            }

            // The short span reaches 0.1 s at block 75 and stops at 0.4 s; the long span
            // starts at block 75 and grows by 64 per block up to the window.
            ASSERT_EQ (meter.dryShortSpan, std::min (64.0 * block, 19200.0)) << block;
            const double expectedLong = block < 75 ? 0.0 : std::min (64.0 * (block - 74), window * rate);
            ASSERT_EQ (meter.dryLongSpan, expectedLong) << "block " << block << ", window " << window;
            ASSERT_EQ (meter.wetLongSpan, expectedLong);
        }
    }
}

TEST (LoudnessMeter, GatesHoldTheAveragesOnQuietPassages)
{
    auto meter = preparedMeter();
    const auto loud = sine (1000.0, 0.5f, 96000);
    feed (meter, loud, loud);
    const double loudShort = meter.shortAverage[0];

    // 26 dB down, under the relative gate: once the filters have let go of the loud
    // signal (one block), neither average moves.
    const auto veryQuiet = sine (1000.0, 0.025f, 48000);
    feed (meter, { veryQuiet.begin(), veryQuiet.begin() + 512 }, { veryQuiet.begin(), veryQuiet.begin() + 512 });
    const double heldShort = meter.shortAverage[0];
    const double heldLong = meter.longAverage[0];
    feed (meter, veryQuiet, veryQuiet);
    EXPECT_EQ (meter.shortAverage[0], heldShort);
    EXPECT_EQ (meter.longAverage[0], heldLong);

    // 14 dB down: the short average follows it; the long one stops once the short one
    // is 10 dB under it (for three seconds: then it is the new level).
    const auto quiet = sine (1000.0, 0.1f, (int) (1.8 * 48000));
    feed (meter, quiet, quiet);
    const double frozenLong = meter.longAverage[0];
    feed (meter, quiet, quiet);
    EXPECT_EQ (meter.longAverage[0], frozenLong);
    EXPECT_NEAR (lufs (meter.shortAverage[0]) - lufs (loudShort), -14.0, 0.1);
    EXPECT_LT (meter.shortAverage[0], 0.1 * frozenLong);
    EXPECT_GT (meter.shortAverage[0], 0.01 * frozenLong);
}

// The K-weighted loudness of steady signals against the reference implementation, at
// three rates: the shelf's and the high-pass's coefficients depend on the rate.
class LoudnessMeterRates : public ::testing::TestWithParam<double>
{
};

TEST_P (LoudnessMeterRates, MatchesReferenceLoudnessWithinATenthOfADecibel)
{
    const double sampleRate = GetParam();
    struct Case
    {
        std::string name;
        std::vector<float> signal;
    };
    const int length = (int) (4 * sampleRate);
    std::vector<Case> cases;
    for (const double frequency : { 60.0, 100.0, 440.0, 1000.0, 1700.0, 3000.0, 6000.0, 10000.0, 16000.0 })
        for (const float amplitude : { 0.5f, 0.05f, 0.005f })
            // When a 64-sample block spans under a tenth of the period (60 Hz at 48 kHz,
            // 100 Hz at 96 kHz), blocks of a quiet sine dip under the absolute gate near
            // its zero crossings, which biases the reading up by design: not a K-weighting case.
            if (frequency * 64.0 / sampleRate > 0.1 || amplitude > 0.005f)
                cases.push_back ({ "sine " + std::to_string (frequency) + " Hz", sine (frequency, amplitude, length, sampleRate) });
    cases.push_back ({ "pink -20 dBFS rms", pinkNoise (0.1f, length) });
    cases.push_back ({ "pink -40 dBFS rms", pinkNoise (0.01f, length, 3) });

    for (const auto& c : cases)
    {
        auto meter = preparedMeter (3.0, sampleRate);
        feed (meter, c.signal, c.signal);
        const double ours = lufs (meter.longAverage[0]);
        const double reference = referenceLoudness (stereo (c.signal), 0, length, sampleRate);
        EXPECT_NEAR (ours, reference, 0.1) << c.name << ", peak " << *std::max_element (c.signal.begin(), c.signal.end());
        EXPECT_EQ (meter.longAverage[0], meter.longAverage[1]);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LoudnessMeterRates, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (LoudnessMeter, DryAndWetPairsAreMeasuredApart)
{
    auto meter = preparedMeter();
    const auto dry = sine (1000.0, 0.5f, 48000);
    const auto wet = sine (1000.0, 0.05f, 48000);
    for (size_t i = 0; i < dry.size(); ++i)
        meter.process (dry[i], dry[i], wet[i], wet[i]);
    EXPECT_NEAR (lufs (meter.longAverage[0]) - lufs (meter.longAverage[1]), 20.0, 0.01);
}
