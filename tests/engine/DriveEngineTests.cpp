/*
 * Tests for DriveEngine's behaviour as seen from outside and through DriveEngineTestAccess:
 * preparation fallbacks, sub-block timing on 64-sample boundaries, voice and cab cross-fades, the
 * tone ramp, the cab gate, bypass, metering, the normaliser, the level match and the output
 * ceiling. Most tests prepare an engine and feed it a signal from EngineTestSupport in host-sized
 * blocks. They then read internal state through the access class, or read the effect calls that
 * ProbeEffects records with their stream position and frame count. Exact-equality checks compare
 * two engines or two runs that must stay bit for bit in step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;
using Access = DriveEngineTestAccess;

namespace
{

// Builds a snapshot that differs from the defaults only in voice type and cab switch, so each test
// states just the fields it changes.
ParameterSnapshot settings (int type = 0, bool cab = false)
{
    ParameterSnapshot s;
    s.type = type;
    s.cab = cab;
    return s;
}

// Processes `numSamples` of the signal (looped) in blocks of `blockSize`.
void run (DriveEngine& engine, const ParameterSnapshot& s, int numSamples, int blockSize = 100, float amplitude = 0.3f)
{
    // The sine always starts at phase zero, so each call restarts the signal rather than
    // continuing it; stream position still advances by numSamples.
    auto buffer = stereo (sine (220.0, amplitude, numSamples));
    processInBlocks (engine, buffer, s, blockSize);
}

// Drops everything from the probe records but where each call started and how many frames it
// covered, so whole call sequences compare as vectors of pairs.
std::vector<std::pair<std::int64_t, int>> positions (const std::vector<ProbeCall>& calls)
{
    std::vector<std::pair<std::int64_t, int>> out;
    for (const auto& c : calls)
        out.emplace_back (c.position, c.numFrames);
    return out;
}
} // namespace

// Before prepare, reset leaves the meters untouched and process returns the buffer bit for bit, so
// a host that calls process early hears its own input.
TEST (DriveEngine, DoesNothingBeforePrepare)
{
    DriveEngine engine;
    engine.inputPeak[0].store (0.5f);
    engine.reset();
    EXPECT_EQ (engine.inputPeak[0].load(), 0.5f);

    auto buffer = stereo (sine (440.0, 0.5f, 256));
    const auto before = buffer;
    engine.process (buffer, settings());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), before.getSample (c, i));
}

TEST (DriveEngine, PrepareFallsBackToSafeRateAndChannelCounts)
{
    // twin is never fed empty buffers, so its later output shows what normal must produce if the
    // empty buffers really change nothing.
    DriveEngine zeroRate, normal, twin;
    zeroRate.prepare (0.0, 512, 2, settings());
    normal.prepare (48000.0, 512, 2, settings());
    twin.prepare (48000.0, 512, 2, settings());
    // A zero rate is replaced by 48 kHz, and the next loop shows this gives exactly the output of
    // an engine prepared at 48 kHz.
    EXPECT_EQ (Access::sampleRate (zeroRate), 48000.0);

    auto a = pluckedPhrase (4800);
    auto b = a;
    auto twinInput = a;
    zeroRate.process (a, settings());
    normal.process (b, settings());
    twin.process (twinInput, settings());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));

    DriveEngine six, none;
    six.prepare (48000.0, 512, 6, settings());
    none.prepare (48000.0, 512, 0, settings());
    // Channel counts are clamped into 1..2: six becomes 2 and zero becomes 1.
    EXPECT_EQ (Access::numChannels (six), 2);
    EXPECT_EQ (Access::numChannels (none), 1);

    // Prepared for one channel, a second buffer channel is left alone.
    auto buffer = stereo (sine (440.0, 0.5f, 512));
    const auto before = buffer;
    none.process (buffer, settings());
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (1, i), before.getSample (1, i));
    // Channel 0 of the same buffer is processed; sample 300 is far enough in for the output to
    // differ from the input.
    EXPECT_NE (buffer.getSample (0, 300), before.getSample (0, 300));

    // Empty buffers change nothing: no time passes, and what follows sounds exactly as
    // it does in an engine that never saw them.
    juce::AudioBuffer<float> empty (2, 0);
    normal.process (empty, settings());
    juce::AudioBuffer<float> noChannels (0, 64);
    normal.process (noChannels, settings());
    // The position is still 4800, the length of the one phrase processed, so neither the
    // zero-length nor the zero-channel buffer advanced time.
    EXPECT_EQ (Access::samplePosition (normal), 4800);

    auto next = pluckedPhrase (4800);
    auto nextTwin = next;
    normal.process (next, settings());
    twin.process (nextTwin, settings());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < next.getNumSamples(); ++i)
            ASSERT_EQ (next.getSample (ch, i), nextTwin.getSample (ch, i)) << ch << " " << i;
}

// Tone 0 maps to 800 Hz and tone 1 to 10 kHz, with values outside 0..1 clamped. At 16 kHz both the
// tone and cab low-pass cutoffs are capped at 7200 Hz, which is 0.45 of the rate.
TEST (DriveEngine, ToneAndCabCutoffsFollowToneAndStayBelowTheRateLimit)
{
    struct Case
    {
        double rate;
        float tone;
        float expectedTone;
        float expectedCab;
    };
    const Case cases[] = {
        { 48000.0, 0.0f, 800.0f, 10000.0f },
        { 48000.0, 1.0f, 10000.0f, 10000.0f },
        { 48000.0, 1.3f, 10000.0f, 10000.0f },
        { 48000.0, -1.0f, 800.0f, 10000.0f },
        { 16000.0, 1.0f, 7200.0f, 7200.0f },
    };
    for (const auto& c : cases)
    {
        auto s = settings();
        s.tone = c.tone;
        DriveEngine engine;
        engine.prepare (c.rate, 512, 2, s);
        for (int v = 0; v < 3; ++v)
        {
            // Every voice index 0..2 is checked, including voices not selected, so prepare sets
            // the cutoff for idle voices too; the tolerance is relative, one millionth of the
            // expected frequency.
            EXPECT_NEAR (Access::toneCutoff (engine, v), c.expectedTone, c.expectedTone * 1e-6) << c.rate << " " << c.tone;
            EXPECT_NEAR (Access::cabLowpassCutoff (engine, v, 0), c.expectedCab, 1e-3);
            EXPECT_NEAR (Access::cabLowpassCutoff (engine, v, 1), c.expectedCab, 1e-3);
        }
        // With tone constant, processing starts no ramp, so the cutoff is unchanged afterwards.
        run (engine, s, 256);
        EXPECT_NEAR (Access::toneCutoff (engine, 0), c.expectedTone, c.expectedTone * 1e-6);
    }
}

TEST (DriveEngine, SecondPrepareReplacesEffectsWithTheSameSeeds)
{
    DriveEngine engine;
    engine.prepare (48000.0, 512, 2, settings());
    // Nine effects, indexed below as voice k / 3 and stage k % 3; the saved pointers are used only
    // to compare addresses after the second prepare.
    const zevavorevi::tarnwick::Effect* first[9];
    std::uint64_t seeds[9];
    for (int k = 0; k < 9; ++k)
    {
        first[k] = Access::effect (engine, k / 3, k % 3);
        ASSERT_NE (first[k], nullptr);
        seeds[k] = first[k]->getSeed();
    }

    // A different rate and block size still gives freshly created effects whose seeds match the
    // first ones, so seeds follow the instance, not the prepare arguments.
    engine.prepare (44100.0, 256, 2, settings());
    for (int k = 0; k < 9; ++k)
    {
        const auto* now = Access::effect (engine, k / 3, k % 3);
        ASSERT_NE (now, nullptr);
        EXPECT_NE (now, first[k]);
        EXPECT_EQ (now->getSeed(), seeds[k]);
    }
    // Nine different instance keys, nine different seeds.
    std::sort (std::begin (seeds), std::end (seeds));
    // After sorting, unique returns the end iterator only when no two neighbours are equal, so all
    // nine seeds differ.
    EXPECT_EQ (std::unique (std::begin (seeds), std::end (seeds)), std::end (seeds));
    EXPECT_STREQ (Access::effect (engine, 1, 2)->getName(), "Cabinet");
    EXPECT_FLOAT_EQ (Access::effect (engine, 1, 2)->getParameter (0), 3.5f / 6.0f);
    EXPECT_FLOAT_EQ (Access::effect (engine, 2, 1)->getParameter (0), 0.4f);
}

// Effects are called in sub-blocks that break at every multiple of 64 in stream position. The
// first 100 samples split as 64 + 36; the next 100, starting at 100, split as 28 up to 128, 64 up
// to 192, and 8.
TEST (DriveEngine, SubBlocksEndOnMultiplesOfSixtyFour)
{
    DriveEngine engine;
    ProbeEffects probes (engine);
    engine.prepare (48000.0, 512, 2, settings());

    run (engine, settings(), 100);
    using P = std::vector<std::pair<std::int64_t, int>>;
    EXPECT_EQ (positions (probes.callsOf (0, 0)), (P { { 0, 64 }, { 64, 36 } }));

    probes.calls.clear();
    run (engine, settings(), 100);
    EXPECT_EQ (positions (probes.callsOf (0, 0)), (P { { 100, 28 }, { 128, 64 }, { 192, 8 } }));
    EXPECT_EQ (positions (probes.callsOf (0, 1)), (P { { 100, 28 }, { 128, 64 }, { 192, 8 } }));
    // Only the selected voice runs, and the cab stage only when it is on.
    EXPECT_TRUE (probes.callsOf (1, 0).empty());
    // Stage 2 of voice 0 is the cab stage, off in these settings, so it gets no calls at all.
    EXPECT_TRUE (probes.callsOf (0, 2).empty());
}

// A type change waits for the next 64-sample boundary and then both voices run while their weights
// cross over 30 ms, 1440 samples at 48 kHz, after which the old voice stops at the following
// boundary.
TEST (DriveEngine, TypeChangeStartsAtTheNextBoundaryAndCrossFades)
{
    DriveEngine engine;
    ProbeEffects probes (engine);
    engine.prepare (48000.0, 512, 2, settings (0));
    run (engine, settings (0), 100);
    probes.calls.clear();

    // BOOST is selected at sample 100; it starts at 128 and the weights ramp over 30 ms.
    run (engine, settings (2), 28);
    // 28 samples bring the position to exactly 128; BOOST has not been called yet, because the
    // sub-block that starts at 128 has not been processed.
    EXPECT_TRUE (probes.callsOf (2, 0).empty());
    EXPECT_FALSE (Access::voiceActive (engine, 2));
    run (engine, settings (2), 1);
    ASSERT_FALSE (probes.callsOf (2, 0).empty());
    // One more sample runs the sub-block starting at 128, so BOOST's first call is at the
    // boundary, and MID is still active beside it.
    EXPECT_EQ (probes.callsOf (2, 0).front().position, 128);
    EXPECT_TRUE (Access::voiceActive (engine, 0));

    // Position 128 + 720 = 848, halfway through the ramp, so both weights are 0.5.
    run (engine, settings (2), 719); // 720 samples into the 1440-sample ramp
    EXPECT_NEAR (Access::voiceWeight (engine, 2), 0.5f, 1e-4f);
    EXPECT_NEAR (Access::voiceWeight (engine, 0), 0.5f, 1e-4f);

    // MID's weight reaches 0 at sample 1567; it runs up to the boundary at 1600, not after.
    run (engine, settings (2), 2000);
    const auto mid = probes.callsOf (0, 0);
    ASSERT_FALSE (mid.empty());
    // The ramp covers samples 128..1567; MID's last call ends at 1600, the first boundary after
    // that, and then MID is marked inactive.
    EXPECT_EQ (mid.back().position + mid.back().numFrames, 1600);
    EXPECT_FALSE (Access::voiceActive (engine, 0));
    EXPECT_EQ (Access::voiceWeight (engine, 2), 1.0f);
}

// Switching the cab on at sample 100 takes effect at 128. Switching it off at 1000 starts a
// 1440-sample fade at 1024 that ends at 2463, and the cab stage keeps running to the next
// boundary, 2496 = 39 × 64.
TEST (DriveEngine, CabSwitchTakesEffectAtBoundariesAndFadesOut)
{
    DriveEngine engine;
    ProbeEffects probes (engine);
    engine.prepare (48000.0, 512, 2, settings (0, false));
    run (engine, settings (0, false), 100);
    run (engine, settings (0, true), 900);
    const auto on = probes.callsOf (0, 2);
    ASSERT_FALSE (on.empty());
    EXPECT_EQ (on.front().position, 128);

    probes.calls.clear();
    run (engine, settings (0, false), 3000); // off at 1000: fade from 1024 to 2463
    const auto off = probes.callsOf (0, 2);
    ASSERT_FALSE (off.empty());
    EXPECT_EQ (off.back().position + off.back().numFrames, 2496);
    EXPECT_FALSE (Access::cabActive (engine));
}

// The tone ramps geometrically over 960 samples, 20 ms at 48 kHz. A voice that starts mid-ramp
// takes the smoothed value, and an idle voice picks up the finished value when it starts.
TEST (DriveEngine, ToneRampsMultiplicativelyAndANewVoiceStartsAtTheSmoothedTone)
{
    auto s = settings (0);
    s.tone = 0.0f;
    DriveEngine engine;
    engine.prepare (48000.0, 512, 2, s);
    // 64 samples put the tone change exactly on a boundary, so the ramp starts at 64.
    run (engine, s, 64);

    s.tone = 1.0f;
    run (engine, s, 480); // half of the 960-sample ramp: the geometric middle
    // After 480 of 960 samples a multiplicative ramp from 800 to 10000 Hz sits at sqrt(800 ×
    // 10000) ≈ 2828.43 Hz, not at the arithmetic midpoint 5400 Hz.
    EXPECT_NEAR (Access::toneCutoff (engine, 0), 2828.43f, 3.0f);
    EXPECT_EQ (Access::toneCutoff (engine, 0), Access::toneHz (engine));

    // OPEN, selected mid-ramp, starts at the smoothed value, then follows the ramp.
    auto open = s;
    open.type = 1;
    // Until OPEN runs, its cutoff still holds the value prepare gave it, 800 Hz.
    EXPECT_EQ (Access::toneCutoff (engine, 1), 800.0f);
    // The position goes from 544 to 576; the single sample after it runs OPEN's first sub-block.
    run (engine, open, 32); // to the boundary at 576
    run (engine, open, 1);
    EXPECT_EQ (Access::toneCutoff (engine, 1), Access::toneHz (engine));
    run (engine, open, 1000);
    EXPECT_NEAR (Access::toneCutoff (engine, 1), 10000.0f, 0.01f);

    // A voice that was idle through a finished ramp takes the new tone when it starts.
    EXPECT_NEAR (Access::toneCutoff (engine, 2), 800.0f, 0.01f);
    auto boost = s;
    boost.type = 2;
    run (engine, boost, 200);
    EXPECT_NEAR (Access::toneCutoff (engine, 2), 10000.0f, 0.01f);
}

// The engine is prepared with block size 1 and fed one sample per call, so the gate state can be
// read after every sample.
TEST (DriveEngine, CabGateClosesAfterSilenceAndReopensOnSound)
{
    DriveEngine engine;
    const auto s = settings (0, true);
    engine.prepare (48000.0, 1, 2, s);

    // Right after reset the gate is shut: silence keeps it at 0.
    juce::AudioBuffer<float> one (2, 1);
    for (int i = 0; i < 300; ++i)
    {
        one.clear();
        engine.process (one, s);
        ASSERT_EQ (Access::cabGain (engine, 0), 0.0f);
    }

    // The first sound opens it at once.
    auto tone = stereo (sine (220.0, 0.3f, 2400));
    std::vector<float> cabInput, gain;
    const auto step = [&] (float x) {
        one.setSample (0, 0, x);
        one.setSample (1, 0, x);
        engine.process (one, s);
        cabInput.push_back (Access::lastCabInput (engine, 0));
        gain.push_back (Access::cabGain (engine, 0));
    };
    for (int i = 0; i < tone.getNumSamples(); ++i)
        step (tone.getSample (0, i));
    // Index of the first sample at which the cab stage's input reaches 1e-5, the level the test
    // treats as sound.
    const auto firstSound = (size_t) (std::find_if (cabInput.begin(), cabInput.end(), [] (float m) { return m >= 1e-5f; }) - cabInput.begin());
    ASSERT_LT (firstSound, cabInput.size());
    for (size_t i = 0; i < firstSound; ++i)
        ASSERT_EQ (gain[i], 0.0f);
    // The gate opens fully on the very first sample of sound, with no attack ramp.
    EXPECT_EQ (gain[firstSound], 1.0f);

    // Then silence: the gate holds for 4095 silent samples and fades over the next 256.
    const size_t silenceStart = cabInput.size();
    for (int i = 0; i < 20000; ++i)
        step (0.0f);
    // Walking back from the end, quietFrom stops at the first sample of the trailing silent run of
    // cab input, which may lag the input silence because of the stages before the cab.
    size_t quietFrom = cabInput.size();
    while (quietFrom > silenceStart && cabInput[quietFrom - 1] < 1e-5f)
        --quietFrom;
    ASSERT_LT (quietFrom + 4096 + 256, cabInput.size()) << "the cab input never fell silent";
    EXPECT_EQ (gain[quietFrom + 4094], 1.0f);
    // The first faded sample drops by exactly 1/256, so the fade is linear: 256 steps after the
    // 4095-sample hold take the gain from 1 to 0.
    EXPECT_EQ (gain[quietFrom + 4095], 1.0f - 1.0f / 256.0f);
    EXPECT_GT (gain[quietFrom + 4095 + 254], 0.0f);
    EXPECT_EQ (gain[quietFrom + 4095 + 255], 0.0f);
    EXPECT_EQ (gain.back(), 0.0f);

    // One sample of sound restores the full cab output.
    step (0.5f);
    size_t reopened = gain.size() - 1;
    // One input sample may take a few samples to reach the cab stage's input; the gain must stay 0
    // until it does, then jump straight to 1.
    for (int i = 0; i < 64 && cabInput[reopened] < 1e-5f; ++i)
    {
        EXPECT_EQ (gain.back(), 0.0f);
        step (0.0f);
        reopened = gain.size() - 1;
    }
    EXPECT_EQ (gain[reopened], 1.0f);
}

TEST (DriveEngine, MonoFeedsBothInternalChannelsAndWritesOnlyChannelZero)
{
    // One left channel feeds both engines: a one-channel buffer for mono and a two-channel copy
    // for stereo.
    const auto phrase = pluckedPhrase (12000);
    std::vector<float> left (phrase.getReadPointer (0), phrase.getReadPointer (0) + phrase.getNumSamples());

    for (const bool cabOn : { false, true })
    {
        const auto s = settings (1, cabOn);
        DriveEngine mono, both;
        mono.prepare (48000.0, 512, 1, s);
        both.prepare (48000.0, 512, 2, s);

        auto monoBuffer = stereo (left, 1);
        auto stereoBuffer = stereo (left, 2);
        processInBlocks (mono, monoBuffer, s, 512);
        processInBlocks (both, stereoBuffer, s, 512);

        // The same left channel either way: the meters see left = right in mono.
        for (int i = 0; i < monoBuffer.getNumSamples(); ++i)
            ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i)) << i;
        // Mono feeds the left channel to both internal channels, so its level match sees the same
        // left and right as the stereo engine and ends at exactly the same gain.
        EXPECT_EQ (Access::levelMatchGain (mono), Access::levelMatchGain (both));
        // The right output meter of the mono engine stays at zero because only channel 0 is
        // written.
        EXPECT_EQ (mono.outputPeak[1].load(), 0.0f);
    }
}

// Bypass cross-fades over 20 ms, 960 samples at 48 kHz; after that the output is the input bit for
// bit, with non-finite samples replaced by 0.
TEST (DriveEngine, BypassGivesTheExactInputAfterTwentyMilliseconds)
{
    auto s = settings (0, true);
    s.drive = 0.9f;
    DriveEngine engine;
    engine.prepare (48000.0, 512, 2, s);
    run (engine, s, 4800);

    s.bypass = true;
    auto input = pluckedPhrase (4800);
    // These two non-finite samples lie after sample 960, so the check below sees them replaced by
    // 0.
    input.setSample (0, 2000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 2001, std::numeric_limits<float>::infinity());
    auto buffer = input;
    processInBlocks (engine, buffer, s, 100);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NE (buffer.getSample (c, 100), input.getSample (c, 100)); // still fading
        for (int i = 960; i < buffer.getNumSamples(); ++i)
        {
            const float x = input.getSample (c, i);
            ASSERT_EQ (buffer.getSample (c, i), std::isfinite (x) ? x : 0.0f) << c << " " << i;
        }
    }

    // The chain ran underneath: switching back resumes without a reset.
    const auto position = Access::samplePosition (engine);
    s.bypass = false;
    auto back = pluckedPhrase (4800);
    const auto dry = back;
    processInBlocks (engine, back, s, 100);
    // Position advanced by the full 4800 and the level match is still initialised, so the chain
    // kept running under bypass and was not reset.
    EXPECT_EQ (Access::samplePosition (engine), position + 4800);
    EXPECT_TRUE (Access::matchInit (engine));
    EXPECT_NE (back.getSample (0, 2000), dry.getSample (0, 2000));
}

TEST (DriveEngine, MixZeroGivesTheInputAfterTheInputLevel)
{
    auto s = settings (0);
    s.mix = 0.0f;
    s.inputDb = 6.0f;
    DriveEngine engine;
    engine.prepare (48000.0, 512, 2, s);

    auto input = stereo (sine (330.0, 0.1f, 4800));
    auto buffer = input;
    processInBlocks (engine, buffer, s, 512);
    // 6 dB of input level is 10^(6 × 0.05) = 10^0.3 ≈ 1.995; with MIX at 0 the output is the input
    // times this gain exactly.
    const float g = std::pow (10.0f, 6.0f * 0.05f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i) * g);
}

// Every voice, with and without cab, driven with +24 dB in and out at full drive, a full-scale
// square wave and an infinity every 997 samples on the right, stays finite and under the ceiling
// from the test support.
TEST (DriveEngine, OutputNeverExceedsMinusOneDecibelFullScale)
{
    for (int type = 0; type < 3; ++type)
    {
        for (const bool cabOn : { false, true })
        {
            auto s = settings (type, cabOn);
            s.drive = 1.0f;
            s.outputDb = 24.0f;
            s.inputDb = 24.0f;
            s.mix = 0.5f;
            DriveEngine engine;
            engine.prepare (48000.0, 512, 2, s);

            juce::AudioBuffer<float> buffer (2, 24000);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // A square of period 80 samples, flipping sign every 40, with the right channel
                // inverted.
                const float square = (i / 40) % 2 == 0 ? 1.0f : -1.0f;
                buffer.setSample (0, i, square);
                buffer.setSample (1, i, i % 997 == 0 ? std::numeric_limits<float>::infinity() : -square);
            }
            processInBlocks (engine, buffer, s, 512);
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_LE (buffer.getMagnitude (c, 0, buffer.getNumSamples()), ceiling) << type << cabOn;
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
            }
        }
    }
}

// A run of NaN and negative infinity gives the same output and input peak as zeros in the same
// place, so non-finite input is replaced before any filter or meter sees it.
TEST (DriveEngine, NonFiniteInputReadsAsSilence)
{
    const auto s = settings (1, true);
    DriveEngine clean, dirty;
    clean.prepare (48000.0, 512, 2, s);
    dirty.prepare (48000.0, 512, 2, s);

    auto a = pluckedPhrase (9600);
    auto b = a;
    for (int i = 3000; i < 3100; ++i)
    {
        a.setSample (0, i, 0.0f);
        b.setSample (0, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());
    }
    processInBlocks (clean, a, s, 256);
    processInBlocks (dirty, b, s, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));
    EXPECT_EQ (clean.inputPeak[0].load(), dirty.inputPeak[0].load());
}

// The peak meters keep the largest magnitude until a reader swaps in zero; a later quieter block
// then sets them to its own peak, and reset zeroes them.
TEST (DriveEngine, PeaksHoldTheLargestValueUntilTakenAndResetToZero)
{
    DriveEngine engine;
    engine.prepare (48000.0, 512, 2, settings());
    run (engine, settings(), 512, 512, 0.5f);
    run (engine, settings(), 512, 512, 0.1f);
    EXPECT_NEAR (engine.inputPeak[0].load(), 0.5f, 1e-3f);
    EXPECT_NEAR (engine.inputPeak[1].load(), 0.5f, 1e-3f);
    EXPECT_GT (engine.outputPeak[0].load(), 0.0f);

    // exchange returns the held peak and leaves 0, so the next 0.1-amplitude block sets the peak
    // to 0.1 rather than keeping 0.5.
    EXPECT_NEAR (engine.inputPeak[0].exchange (0.0f), 0.5f, 1e-3f);
    run (engine, settings(), 512, 512, 0.1f);
    EXPECT_NEAR (engine.inputPeak[0].load(), 0.1f, 1e-3f);

    engine.reset();
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (engine.inputPeak[c].load(), 0.0f);
        EXPECT_EQ (engine.outputPeak[c].load(), 0.0f);
    }
}

// After reset, the next process call applies every setting at once: drive, voice selection and cab
// switch all jump without ramps, and both gains restart at unity.
TEST (DriveEngine, ResetSnapsEveryControlOnTheNextBlock)
{
    DriveEngine engine;
    engine.prepare (48000.0, 512, 2, settings (0));
    run (engine, settings (0), 48000);
    EXPECT_NE (Access::normGain (engine), 1.0f);
    EXPECT_NE (Access::levelMatchGain (engine), 1.0f);

    auto s = settings (2, true);
    s.drive = 0.9f;
    engine.reset();
    EXPECT_EQ (Access::samplePosition (engine), 0);
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    engine.process (silence, s);

    EXPECT_FALSE (Access::driveRamping (engine));
    EXPECT_EQ (Access::drive (engine), 0.9f);
    EXPECT_EQ (Access::normGain (engine), 1.0f);
    EXPECT_EQ (Access::levelMatchGain (engine), 1.0f);
    EXPECT_FALSE (Access::voiceActive (engine, 0));
    EXPECT_FALSE (Access::voiceActive (engine, 1));
    EXPECT_TRUE (Access::voiceActive (engine, 2));
    EXPECT_EQ (Access::voiceWeight (engine, 2), 1.0f);
    EXPECT_TRUE (Access::cabActive (engine));
}

// Silent blocks leave the normaliser untouched. The first block with sound sets a gain that is
// reached by ramping over the following block, and later changes ramp as well.
TEST (DriveEngine, NormaliserTakesTheFirstGatedBlockOverOneBlockThenRamps)
{
    auto s = settings (0);
    DriveEngine engine;
    engine.prepare (48000.0, 512, 2, s);

    // Silence moves nothing.
    run (engine, s, 6400, 64, 0.0f);
    EXPECT_EQ (Access::normGain (engine), 1.0f);
    EXPECT_EQ (Access::normMeter (engine).dryShortSpan, 0.0);

    // The first gated block sets the gain from the short-term reading: its loudness is the reference meter's over the last 2 ms (32 silent samples and
    // the block's 64), scaled from 96 samples to 64.
    // It is reached over the next block rather than at once: a jump would click.
    run (engine, s, 64, 64, 0.1f);
    ASSERT_GT (Access::normMeter (engine).dryShortSpan, 0.0);
    EXPECT_TRUE (Access::normRamping (engine));
    // A silent block, so the gain reached is the ramp target from the first gated block alone.
    run (engine, s, 64, 64, 0.0f);
    std::vector<float> heard (6400, 0.0f);
    const auto block = sine (220.0, 0.1f, 64);
    heard.insert (heard.end(), block.begin(), block.end());
    // 2 ms at 48 kHz is 96 samples, of which only 64 held sound; adding 10 log10(96 / 64) ≈ 1.76
    // dB rescales the window's mean energy to those 64 samples.
    const double blockLoudness = referenceWindowLoudness (stereo (heard), (int) heard.size(), 2) + 10.0 * std::log10 (96.0 / 64.0);
    EXPECT_NEAR (20.0 * std::log10 (Access::normGain (engine)), -18.0 - blockLoudness, 0.1);
    EXPECT_FALSE (Access::normInit (engine));

    // Then it settles where the input's loudness meets -18 LUFS.
    run (engine, s, 96000, 512, 0.1f);
    EXPECT_TRUE (Access::normInit (engine));
    const double inputLoudness = referenceLoudness (stereo (sine (220.0, 0.1f, 96000)), 0, 96000);
    EXPECT_NEAR (20.0 * std::log10 (Access::normGain (engine)), -18.0 - inputLoudness, 0.1);

    // Later changes ramp.
    run (engine, s, 512, 512, 0.3f);
    EXPECT_TRUE (Access::normRamping (engine));
}

// The normaliser brings a steady input to -18 LUFS as the reference meter reads it, at
// each rate (the K-weighting's coefficients depend on it). A 1 kHz sine whose channels
// each have a K-weighted mean square of 0.01 reads -17.68 LUFS, so its gain is -0.32 dB.
TEST (DriveEngine, NormaliserMeetsMinusEighteenByTheReferenceMeter)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        // The first second is a warm-up; only the last three seconds are measured by the reference
        // meter.
        const int length = (int) (4 * sampleRate);
        const int lastThreeSeconds = (int) (3 * sampleRate);
        struct Case
        {
            const char* name;
            std::vector<float> signal;
        };
        const Case cases[] = {
            { "1 kHz sine", sine (1000.0, 0.13056f, length, sampleRate) },
            { "pink noise, -30 dBFS rms", pinkNoise (0.0316f, length, 5) },
        };
        for (const auto& c : cases)
        {
            // The -17.68 LUFS check applies only to the sine; the pink noise is checked only
            // against its own reference reading.
            const bool first = &c == &cases[0];
            DriveEngine engine;
            engine.prepare (sampleRate, 512, 2, settings());
            auto buffer = stereo (c.signal);
            processInBlocks (engine, buffer, settings(), 512);
            const double reference = referenceLoudness (stereo (c.signal), length - lastThreeSeconds, lastThreeSeconds, sampleRate);
            EXPECT_NEAR (20.0 * std::log10 (Access::normGain (engine)), -18.0 - reference, 0.1) << c.name << " at " << sampleRate;
            if (first)
            {
                EXPECT_NEAR (reference, -17.68, 0.03) << sampleRate;
            }
        }
    }
}

// The normaliser gain is clamped to ±18 dB and the level-match gain to at most +15 dB.
TEST (DriveEngine, NormaliserAndLevelMatchStayWithinTheirRanges)
{
    struct Case
    {
        float inputDb;
        float amplitude;
        float expectedNormDb;
    };
    const Case cases[] = {
        { -24.0f, 0.1f, 18.0f }, // -44 LUFS would need +26 dB
        { 24.0f, 0.5f, -18.0f }, // far too loud
    };
    for (const auto& c : cases)
    {
        auto s = settings (0);
        s.inputDb = c.inputDb;
        DriveEngine engine;
        engine.prepare (48000.0, 512, 2, s);
        run (engine, s, 96000, 512, c.amplitude);
        EXPECT_NEAR (20.0 * std::log10 (Access::normGain (engine)), c.expectedNormDb, 1e-4) << c.inputDb;
    }

    // A wet signal some 28 dB under the dry one is matched by the +15 dB limit, not more.
    DriveEngine engine;
    ProbeEffects probes (engine, 0.05f);
    auto s = settings (0);
    s.body = 0.0f;
    engine.prepare (48000.0, 512, 2, s);
    run (engine, s, 48000, 512, 0.3f);
    const auto& meter = Access::matchMeter (engine);
    // longAverage[0] over longAverage[1] is a power ratio; more than 20 dB of it confirms the wet
    // signal is far enough below the dry for the limit to apply.
    EXPECT_GT (10.0 * std::log10 (meter.longAverage[0] / meter.longAverage[1]), 20.0);
    EXPECT_TRUE (Access::matchInit (engine));
    // 10^(15 / 20) ≈ 5.62 is the linear gain at +15 dB.
    EXPECT_FLOAT_EQ (Access::levelMatchTarget (engine), std::pow (10.0f, 15.0f / 20.0f));
}

TEST (DriveEngine, LevelMatchTakesItsFirstReadingAfterATenthOfASecondOverOneBlock)
{
    auto s = settings (0);
    s.drive = 0.8f;
    DriveEngine engine;
    // A 64-sample block size makes 75 blocks exactly 4800 samples, 100 ms at 48 kHz.
    engine.prepare (48000.0, 64, 2, s);

    // Both long-term averages exist from block 75 (4800 samples) on.
    const auto dry = stereo (sine (220.0, 0.2f, 75 * 64));
    auto out = dry;
    // This buffer refers to out's own channel data from sample 0 for 74 blocks, so processing it
    // writes into out in place.
    juce::AudioBuffer<float> head (out.getArrayOfWritePointers(), 2, 0, 74 * 64);
    processInBlocks (engine, head, s, 64);
    EXPECT_FALSE (Access::matchInit (engine));
    EXPECT_EQ (Access::levelMatchGain (engine), 1.0f);

    // The 75th block, again a view into out, starting at sample 74 × 64.
    juce::AudioBuffer<float> last (out.getArrayOfWritePointers(), 2, 74 * 64, 64);
    processInBlocks (engine, last, s, 64);
    ASSERT_TRUE (Access::matchInit (engine));
    // The gain ramps to the reading over the next block rather than jumping: a jump would click.
    EXPECT_TRUE (Access::levelMatchRamping (engine));
    const float target = Access::levelMatchTarget (engine);
    EXPECT_NE (target, 1.0f);

    // With MIX at 1 and the output at 0 dB the output is the wet signal times the match
    // gain, which was 1 until the reading on the very last sample and then took its first
    // step. The reading is the difference of the two signals' loudness over those 100 ms,
    // by the reference meter.
    for (int c = 0; c < 2; ++c)
        out.setSample (c, 75 * 64 - 1, out.getSample (c, 75 * 64 - 1) / Access::levelMatchGain (engine));
    ASSERT_LT (out.getMagnitude (0, out.getNumSamples()), 0.8f) << "the limiter would have changed the wet signal";
    const double expectedDb = referenceWindowLoudness (dry, 75 * 64, 100) - referenceWindowLoudness (out, 75 * 64, 100);
    EXPECT_NEAR (20.0 * std::log10 (target), expectedDb, 0.01);

    // 63 more samples complete a 64-sample ramp begun on the last sample, after which the gain
    // equals the target and stops ramping.
    run (engine, s, 63, 63, 0.2f);
    EXPECT_EQ (Access::levelMatchGain (engine), target);
    EXPECT_FALSE (Access::levelMatchRamping (engine));
}

// With MIX at 1 and the output at 0 dB, the pedal plays as loud as the dry input.
TEST (DriveEngine, OutputLoudnessMatchesTheInput)
{
    // Ten seconds of pink noise; only the second half is compared, so the normaliser and level
    // match have settled.
    const int length = 10 * 48000;
    const auto phrase = pinkNoise (0.05f, length, 11);
    for (int type = 0; type < 3; ++type)
    {
        for (const bool cabOn : { false, true })
        {
            auto s = settings (type, cabOn);
            s.drive = 0.6f;
            DriveEngine engine;
            engine.prepare (48000.0, 512, 2, s);
            auto buffer = stereo (phrase);
            processInBlocks (engine, buffer, s, 512);
            const double in = referenceLoudness (stereo (phrase), 5 * 48000, 5 * 48000);
            const double out = referenceLoudness (buffer, 5 * 48000, 5 * 48000);
            // 0.5 LU of tolerance allows for the differences between voices and cab on or off.
            EXPECT_NEAR (out, in, 0.5) << type << " cab " << cabOn;
        }
    }
}
