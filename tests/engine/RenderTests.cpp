/*
 * Renders a plucked phrase through DriveEngine, or through the full KRVNProcessor, and checks
 * every output sample. There are three tests: each corner setting stays finite and under the
 * ceiling, each factory program audibly changes the phrase and reports its true peak, and the
 * host's block size never changes the result. Every render copies the same phrase and, where an
 * engine is used directly, prepares it at 48 kHz with the very snapshot it then processes in
 * blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;

namespace
{
} // namespace

// Every voice with the cab off and on, across the corners of the controls, renders the
// phrase to finite samples inside -1 dBFS. With both levels at +24 dB the output is
// pushed into the ceiling, so the bound is really tested there.
TEST (EngineRender, EverySettingStaysFiniteAndInsideTheCeiling)
{
    // 12000 samples is a quarter second at 48 kHz. Each setting renders its own copy, so every
    // corner starts from identical input.
    const auto phrase = pluckedPhrase (12000);
    std::vector<ParameterSnapshot> corners;
    // 3 types × 3 drives × 32 end combinations gives 288 snapshots.
    for (int type = 0; type < 3; ++type)
    {
        for (const float drive : { 0.0f, 0.5f, 1.0f })
        {
            // Cab, body, clean, tone and the two levels each at one end or the other.
            for (int ends = 0; ends < 32; ++ends)
            {
                ParameterSnapshot s;
                s.type = type;
                s.drive = drive;
                s.cab = (ends & 1) != 0;
                s.body = (ends & 2) != 0 ? 1.0f : 0.0f;
                s.clean = (ends & 4) != 0 ? 1.0f : 0.0f;
                s.tone = (ends & 8) != 0 ? 1.0f : 0.0f;
                s.inputDb = s.outputDb = (ends & 16) != 0 ? 24.0f : -24.0f;
                // The loud corners use a mix of 0.7 rather than 1.0, so they also exercise a
                // partial mix while the output is pushed hardest.
                s.mix = s.inputDb > 0.0f ? 0.7f : 1.0f;
                corners.push_back (s);
            }
        }
    }

    for (const auto& s : corners)
    {
        // A fresh engine per snapshot, so no filter or smoothing state carries over from the
        // previous corner.
        DriveEngine engine;
        engine.prepare (48000.0, 512, 2, s);
        auto buffer = phrase;
        processInBlocks (engine, buffer, s, 512);

        // A lambda, so the long description is only built when a failure message is actually
        // streamed.
        const auto setting = [&s] {
            return "type " + std::to_string (s.type) + " cab " + std::to_string (s.cab) + " drive " + std::to_string (s.drive)
                   + " body " + std::to_string (s.body) + " clean " + std::to_string (s.clean) + " tone "
                   + std::to_string (s.tone) + " levels " + std::to_string (s.inputDb);
        };
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float y = buffer.getSample (c, i);
                // ASSERT rather than EXPECT stops at the first bad sample instead of flooding the
                // log with thousands of failures.
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= ceiling) << setting() << " at " << c << "/" << i << ": " << y;
            }
        // Channel 0 only. The +24 dB corners must get past half the ceiling, proving the bound was
        // really approached; the -24 dB corners only need to be non-silent.
        const float peak = buffer.getMagnitude (0, 0, buffer.getNumSamples());
        if (s.inputDb > 0.0f)
            EXPECT_GT (peak, 0.5f * ceiling) << setting() << ": the ceiling was never approached";
        else
            EXPECT_GT (peak, 0.0f) << setting();
    }
}

// Every factory program, through the processor as a host drives it, stays finite and
// inside -1 dBFS, and sounds.
TEST (EngineRender, EveryFactoryProgramThroughTheProcessor)
{
    // 24000 samples, half a second at 48 kHz.
    const auto phrase = pluckedPhrase (24000);
    KRVNProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), 16);

    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        processor.setCurrentProgram (program);
        // Prepared again after each program change. The snapshot is read only to label a failing
        // peak check.
        processor.prepareToPlay (48000.0, 512);
        const auto s = processor.getParameterSnapshot();

        auto buffer = phrase;
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            // The block aliases the buffer's own channel pointers from start, so processBlock
            // works in place. The last block is shorter: 24000 = 46 × 512 + 448.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min (512, buffer.getNumSamples() - start));
            processor.processBlock (block, midi);
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float y = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= ceiling)
                    << processor.getProgramName (program) << " at " << c << "/" << i << ": " << y;
            }
        // The largest per-sample difference from the dry phrase on channel 0. Anything above 0.01
        // shows the program really altered the signal.
        float change = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            change = std::max (change, std::abs (buffer.getSample (0, i) - phrase.getSample (0, i)));
        EXPECT_GT (change, 0.01f) << processor.getProgramName (program) << " left the phrase as it was";
        // The engine's atomic peak for channel 0 must equal, exactly, the peak of the whole
        // rendered buffer.
        EXPECT_EQ (processor.engine.outputPeak[0].load(), buffer.getMagnitude (0, 0, buffer.getNumSamples()))
            << processor.getProgramName (program) << " type " << s.type << " cab " << s.cab;
    }
}

// The same input gives the same output whatever size of block the host uses.
TEST (EngineRender, HostBlockSizeDoesNotChangeTheOutput)
{
    // 12288 samples divides evenly by 64, 512 and 4096 but not by 17 or 100. Those two sizes end
    // on a partial block (12288 = 722 × 17 + 14 = 122 × 100 + 88).
    const int length = 3 * 4096;
    const auto phrase = pluckedPhrase (length);
    for (const int type : { 0, 1 })
    {
        ParameterSnapshot s;
        s.type = type;
        s.cab = true;
        s.drive = 0.7f;
        s.clean = 0.3f;

        juce::AudioBuffer<float> reference;
        // 64 runs first and becomes the reference. Every other size, down to single-sample blocks,
        // must match it bit for bit, since ASSERT_EQ compares floats exactly.
        for (const int blockSize : { 64, 1, 17, 100, 512, 4096 })
        {
            DriveEngine engine;
            // The engine is prepared with the same block size it will be fed.
            engine.prepare (48000.0, blockSize, 2, s);
            auto buffer = phrase;
            processInBlocks (engine, buffer, s, blockSize);

            if (blockSize == 64)
            {
                reference = buffer;
                continue;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), reference.getSample (c, i))
                        << "type " << type << " block " << blockSize << " at " << c << "/" << i;
        }
    }
}
