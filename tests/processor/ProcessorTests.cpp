/*
 * Checks the processor's fixed identity, the bus layouts it accepts, how it handles out-of-range
 * program indices, that latency stays zero through prepare, that MIDI passes through processBlock
 * untouched whether bypassed or not, and that undoing a program change notifies host listeners.
 * The layout helper builds a layout with exactly one input and one output bus.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layout (Set in, Set out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (Processor, Identity)
{
    KRVNProcessor p;
    EXPECT_EQ (p.getName(), "Tavelorn Kirvane");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    // The processor reports a 0.05 second tail but no latency, and opens with a stereo main bus in
    // each direction.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.05);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, BusLayouts)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only matching mono or stereo pairs are accepted; mismatched widths, disabled buses and
    // multichannel sets are rejected.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    KRVNProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    // A layout with no buses at all is also rejected.
    juce::AudioProcessor::BusesLayout none;
    EXPECT_FALSE (p.checkBusesLayoutSupported (none));
}

TEST (Processor, ProgramBounds)
{
    KRVNProcessor p;
    EXPECT_EQ (p.getProgramName (0), "Init");
    // Names for indices outside the program list are empty, and selecting such an index leaves the
    // current program at 0.
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (16), "");
    EXPECT_EQ (p.getProgramName (p.getNumPrograms()), "");

    for (int bad : { -1, 16 })
    {
        p.setCurrentProgram (bad);
        EXPECT_EQ (p.getCurrentProgram(), 0);
    }
}

TEST (Processor, LatencyStaysZeroThroughPrepare)
{
    KRVNProcessor p;
    for (double rate : { 44100.0, 96000.0 })
    {
        p.prepareToPlay (rate, 256);
        EXPECT_EQ (p.getLatencySamples(), 0);
        p.releaseResources();
    }
}

TEST (Processor, PreparesWithNoOutputChannels)
{
    KRVNProcessor p;
    // Configures zero channels while passing a one-channel buffer; the test passes as long as
    // processing runs and latency stays zero.
    p.setPlayConfigDetails (0, 0, 48000.0, 64);
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (Processor, MidiBufferLeavesUnchangedAlsoWhenBypassed)
{
    KRVNProcessor p;
    p.prepareToPlay (48000.0, 128);
    auto* bypass = p.apvts.getParameter ("bypass");
    for (float b : { 0.0f, 1.0f })
    {
        // Bypass is set by its normalised value, so 0 and 1 are off and on.
        bypass->setValueNotifyingHost (b);
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);
        p.processBlock (buffer, midi);
        // Both events must survive, with the controller still first at sample 3.
        ASSERT_EQ (midi.getNumEvents(), 2);
        auto it = midi.begin();
        EXPECT_TRUE ((*it).getMessage().isControllerOfType (7));
        EXPECT_EQ ((*it).samplePosition, 3);
    }
}

TEST (Processor, UndoToAnotherProgramTellsTheHost)
{
    struct Listener : juce::AudioProcessorListener
    {
        int programChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            programChanges += details.programChanged ? 1 : 0;
        }
    } listener;

    KRVNProcessor p;
    p.setCurrentProgram (3);
    p.setCurrentProgram (5);
    // The listener is attached after both changes, so only the undo and redo below are counted,
    // one program change each.
    p.addListener (&listener);

    p.undoHistory.undo();
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (listener.programChanges, 1);

    p.undoHistory.redo();
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (listener.programChanges, 2);
    p.removeListener (&listener);
}
