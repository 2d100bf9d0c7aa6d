#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;

namespace
{
// Renders the signal through a fresh engine in 512-sample blocks.
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const ParameterSnapshot& s)
{
    DriveEngine engine;
    engine.prepare (rate, 512, input.getNumChannels(), s);
    auto buffer = input;
    processInBlocks (engine, buffer, s, 512);
    return buffer;
}

double loudnessAt (const juce::AudioBuffer<float>& buffer, double fromSeconds, double toSeconds)
{
    const int start = (int) (fromSeconds * rate);
    return referenceLoudness (buffer, start, (int) (toSeconds * rate) - start);
}

juce::AudioBuffer<float> tone (float amplitude, double seconds)
{
    return stereo (sine (220.0, amplitude, (int) (seconds * rate)));
}

// Overwrites samples from `start` with a sine of another level, on every channel.
void overwrite (juce::AudioBuffer<float>& buffer, int start, int length, float amplitude, double frequency = 220.0)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < std::min (start + length, buffer.getNumSamples()); ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
}
} // namespace

// A loud moment, a pop or a long loud passage must not set the level of what follows.
TEST (EngineRecovery, LevelMatchRecoversFromLoudMoments)
{
    ParameterSnapshot s;
    s.drive = 0.6f;
    const auto quiet = std::pow (10.0f, -32.0f / 20.0f);

    struct Case
    {
        const char* name;
        double seconds;
        std::function<void (juce::AudioBuffer<float>&)> disturb;
        double compareFrom;
    };
    const Case cases[] = {
        { "1 ms at +40 dBFS", 14.0,
          [] (juce::AudioBuffer<float>& b) {
              for (int c = 0; c < 2; ++c)
                  for (int i = 0; i < 48; ++i)
                      b.setSample (c, 96000 + i, 100.0f);
          },
          3.0 },
        { "1 s at +14 dBFS", 30.0, [] (juce::AudioBuffer<float>& b) { overwrite (b, 96000, 48000, 5.0f); }, 12.0 },
    };

    for (const auto& c : cases)
    {
        const auto clean = render (tone (0.1f, c.seconds), s);
        auto disturbed = tone (0.1f, c.seconds);
        c.disturb (disturbed);
        const auto out = render (disturbed, s);
        EXPECT_NEAR (loudnessAt (out, c.compareFrom, c.seconds), loudnessAt (clean, c.compareFrom, c.seconds), 0.5) << c.name;
    }

    // A loud passage, then one 32 dB quieter: within 25 s the quiet one plays as it
    // does on its own.
    auto passage = tone (0.5f, 35.0);
    overwrite (passage, 10 * 48000, 25 * 48000, 0.5f * quiet);
    const auto out = render (passage, s);
    const auto alone = render (tone (0.5f * quiet, 25.0), s);
    EXPECT_NEAR (loudnessAt (out, 30.0, 35.0), loudnessAt (alone, 20.0, 25.0), 0.5);
}

// Sound that stays under the long-term level for seconds becomes the new level; a pause
// of silence, however long, changes nothing.
TEST (EngineRecovery, MeterStartsOverOnlyAfterSecondsOfQuieterSound)
{
    LoudnessMeter meter;
    meter.prepare (rate);
    auto feed = [&meter] (float amplitude, double seconds) {
        const auto signal = sine (1000.0, amplitude, (int) (seconds * rate));
        for (const float x : signal)
            meter.process (x, x, x, x);
    };

    // The filters ring on for a block or two after each change of level.
    feed (0.5f, 4.0);
    feed (0.0f, 0.01);
    const double loud = meter.longAverage[0];
    feed (0.0f, 20.0);
    EXPECT_EQ (meter.longAverage[0], loud) << "silence";

    feed (0.01f, 0.01);
    const double before = meter.longAverage[0];
    EXPECT_NEAR (lufs (before), lufs (loud), 0.01);
    feed (0.01f, 2.5);
    EXPECT_EQ (meter.longAverage[0], before) << "34 dB down for 2.5 s: still a pause";
    feed (0.01f, 1.0);
    EXPECT_NEAR (lufs (meter.longAverage[0]) - lufs (loud), -34.0, 0.1) << "after 3 s: the new level";

    // Between 10 and 20 dB down the short-term level follows, and the long-term one
    // follows once that has lasted.
    feed (0.5f, 4.0);
    const double loudAgain = meter.longAverage[0];
    feed (0.1f, 3.0);
    EXPECT_GT (lufs (meter.longAverage[0]), lufs (loudAgain) - 3.0) << "held while it may be a decay";
    feed (0.1f, 5.0);
    EXPECT_NEAR (lufs (meter.longAverage[0]) - lufs (loud), -14.0, 0.1);
}

// Any input burst, finite or not, is followed by normal output: within 1 dB of the
// undisturbed output from half a second after it, within 0.5 dB from five seconds.
TEST (EngineRecovery, HugeOrNonFiniteBurstsAreFollowedByNormalOutput)
{
    const float huge = std::numeric_limits<float>::max();
    struct Case
    {
        const char* name;
        float value;
        float drive;
        float inputDb;
    };
    const Case cases[] = {
        { "3e38 at Drive 100 %", 3.0e38f, 1.0f, 0.0f },
        { "1e38 at Input +24 dB", 1.0e38f, 0.4f, 24.0f },
        { "-max at Input +24 dB", -huge, 1.0f, 24.0f },
        { "1e6", 1.0e6f, 1.0f, 24.0f },
        { "infinity", std::numeric_limits<float>::infinity(), 1.0f, 24.0f },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 1.0f, 24.0f },
    };

    for (const auto& c : cases)
    {
        for (int type = 0; type < 3; ++type)
        {
            for (const bool cabOn : { false, true })
            {
                ParameterSnapshot s;
                s.type = type;
                s.cab = cabOn;
                s.drive = c.drive;
                s.inputDb = c.inputDb;
                const auto clean = render (tone (0.1f, 8.0), s);
                auto hit = tone (0.1f, 8.0);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 16; ++i)
                        hit.setSample (ch, 48000 + i, c.value);
                const auto out = render (hit, s);
                EXPECT_NEAR (loudnessAt (out, 1.5, 3.0), loudnessAt (clean, 1.5, 3.0), 1.0)
                    << c.name << ", type " << type << ", cab " << cabOn;
                EXPECT_NEAR (loudnessAt (out, 6.0, 8.0), loudnessAt (clean, 6.0, 8.0), 0.5)
                    << c.name << ", type " << type << ", cab " << cabOn;
            }
        }
    }
}

namespace
{
// The largest sample-to-sample step at a sub-block boundary, and elsewhere.
std::pair<float, float> boundaryAndOtherSteps (const juce::AudioBuffer<float>& out, int from)
{
    float boundary = 0.0f, other = 0.0f;
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        for (int i = from + 1; i < out.getNumSamples(); ++i)
        {
            const float step = std::abs (out.getSample (c, i) - out.getSample (c, i - 1));
            auto& largest = i % DriveEngine::subBlockSize == 0 ? boundary : other;
            largest = std::max (largest, step);
        }
    }
    return { boundary, other };
}
} // namespace

// A gain that changes at a sub-block boundary must ramp: no step there may exceed the
// signal's own steps.
TEST (EngineRecovery, NoStepAtSubBlockBoundaries)
{
    for (int type = 0; type < 3; ++type)
    {
        for (const int onset : { 0, 37, 1000 })
        {
            ParameterSnapshot s;
            s.type = type;
            s.inputDb = 24.0f;
            auto input = tone (0.0f, 1.0);
            overwrite (input, onset, 48000, 0.3f);
            const auto [boundary, other] = boundaryAndOtherSteps (render (input, s), onset);
            EXPECT_LE (boundary, other) << "type " << type << ", onset " << onset;
        }
    }

    // Random automation: every 256 samples new drive, tone, body and input values.
    juce::Random random (11);
    auto input = pluckedPhrase (4 * 48000);
    DriveEngine engine;
    ParameterSnapshot s;
    s.inputDb = 24.0f;
    engine.prepare (rate, 256, 2, s);
    for (int start = 0; start < input.getNumSamples(); start += 256)
    {
        s.drive = random.nextFloat();
        s.tone = random.nextFloat();
        s.body = random.nextFloat();
        s.inputDb = 24.0f * random.nextFloat();
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, start, 256);
        engine.process (block, s);
    }
    const auto [boundary, other] = boundaryAndOtherSteps (input, 0);
    EXPECT_LE (boundary, other) << "random automation";
}
