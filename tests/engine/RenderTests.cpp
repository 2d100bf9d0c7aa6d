#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "processor/PluginProcessor.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;

namespace
{
constexpr float ceiling = 0.8912509f;
} // namespace

// Every voice with the cab off and on, across the corners of the controls, renders the
// phrase to finite samples inside -1 dBFS.
TEST (EngineRender, EverySettingStaysFiniteAndInsideTheCeiling)
{
    const auto phrase = pluckedPhrase (12000);
    int rendered = 0;
    for (int type = 0; type < 3; ++type)
    for (const bool cab : { false, true })
    for (const float drive : { 0.0f, 0.5f, 1.0f })
    for (const float body : { 0.0f, 1.0f })
    for (const float clean : { 0.0f, 1.0f })
    for (const float tone : { 0.0f, 1.0f })
    for (const float levels : { -24.0f, 24.0f })
    {
        ParameterSnapshot s;
        s.type = type;
        s.cab = cab;
        s.drive = drive;
        s.body = body;
        s.clean = clean;
        s.tone = tone;
        s.inputDb = levels;
        s.outputDb = levels;
        s.mix = levels > 0 ? 0.7f : 1.0f;

        DriveEngine engine;
        engine.prepare (48000.0, 512, 2, s);
        auto buffer = phrase;
        processInBlocks (engine, buffer, s, 512);
        ++rendered;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float y = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= ceiling)
                    << "type " << type << " cab " << cab << " drive " << drive << " body " << body << " clean " << clean
                    << " tone " << tone << " levels " << levels << " at " << c << "/" << i << ": " << y;
            }
        EXPECT_GT (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 0.0f);
    }
    EXPECT_EQ (rendered, 288);
}

// Every factory program, through the processor as a host drives it, stays finite and
// inside -1 dBFS, and sounds.
TEST (EngineRender, EveryFactoryProgramThroughTheProcessor)
{
    const auto phrase = pluckedPhrase (24000);
    KRVNProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), 16);

    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        processor.setCurrentProgram (program);
        processor.prepareToPlay (48000.0, 512);
        const auto s = processor.getParameterSnapshot();

        auto buffer = phrase;
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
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
        float change = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            change = std::max (change, std::abs (buffer.getSample (0, i) - phrase.getSample (0, i)));
        EXPECT_GT (change, 0.01f) << processor.getProgramName (program) << " left the phrase as it was";
        EXPECT_EQ (processor.engine.outputPeak[0].load(), buffer.getMagnitude (0, 0, buffer.getNumSamples()))
            << processor.getProgramName (program) << " type " << s.type << " cab " << s.cab;
    }
}

// The same input gives the same output whatever size of block the host uses.
TEST (EngineRender, HostBlockSizeDoesNotChangeTheOutput)
{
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
        for (const int blockSize : { 64, 1, 17, 100, 512, 4096 })
        {
            DriveEngine engine;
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
