/*
 * Exercises MidiLearnManager as the processor owns it. processMidi takes controller messages on
 * the audio side and queues values for mapped parameters. timerCallback, or
 * applyValuesOnAudioThread when the host's thread is another one, later sets the parameters, so
 * each check sends a message and then runs the timer. Learning moves through Idle, Learning,
 * Captured and Assigned. The mapping list is written into the MIDI_MAPPINGS child of apvts.state,
 * which save and restore carry.
 */
#include <gtest/gtest.h>

#include <thread>

#include "StateTestSupport.h"

using namespace statetest;
using Mapping = MidiLearnManager::Mapping;

namespace
{
// Counts value changes that reach a parameter's listeners.
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    // Listens to the parameter for its whole lifetime; changes counts value notifications, and
    // gestures counts gesture begins and ends alike.
    explicit ChangeCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ChangeCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, gestures = 0;
};

// Only hands the controller to processMidi; the value reaches the parameter later, through the
// timer or applyValuesOnAudioThread.
void send (KRVNProcessor& p, int channel, int cc, int value)
{
    p.midiLearn.processMidi (controller (channel, cc, value));
}

// Gives an invalid tree when no mapping list has been written yet.
juce::ValueTree mappingsChild (KRVNProcessor& p)
{
    return p.apvts.state.getChildWithName ("MIDI_MAPPINGS");
}
} // namespace

TEST (MidiLearn, ControllerValuesMoveTheMappedParameterWithoutUndoSteps)
{
    KRVNProcessor p;
    learn (p, 5, 74, "tone");
    ChangeCounter counter (*p.apvts.getParameter ("tone"));

    struct Case
    {
        int value;
        float expected;
    };
    // Values scale by 1/127, so 64 gives 64 / 127 ≈ 0.503937 and 127 gives exactly 1.
    for (const auto& c : { Case { 0, 0.0f }, Case { 64, 0.503937f }, Case { 127, 1.0f } })
    {
        send (p, 5, 74, c.value);
        p.midiLearn.timerCallback();
        EXPECT_NEAR (get (p, "tone"), c.expected, 1.0e-6f) << c.value;
    }
    // Controller moves set values without gesture calls, and they record no undo step.
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_LT (p.undoHistory.findUndoTarget(), 0);

    send (p, 6, 74, 0); // another channel
    send (p, 5, 75, 0); // another controller
    p.midiLearn.timerCallback();
    // Neither unmatched message moved tone, which keeps the 1.0 from the last case.
    EXPECT_FLOAT_EQ (get (p, "tone"), 1.0f);
}

TEST (MidiLearn, QueueHoldsAtMost511Values)
{
    KRVNProcessor p;
    learn (p, 1, 1, "drive");
    ChangeCounter counter (*p.apvts.getParameter ("drive"));

    // Each send queues one value, and 511 of them fill the queue.
    for (int i = 0; i < 511; ++i)
        send (p, 1, 1, 10);
    send (p, 1, 1, 100); // finds the queue full
    p.midiLearn.timerCallback();
    // The dropped 100 never arrives: there are 511 notifications, and the last value is 10 / 127.
    EXPECT_EQ (counter.changes, 511);
    EXPECT_FLOAT_EQ (get (p, "drive"), 10.0f / 127.0f);

    // Once the timer has drained the queue, there is room again.
    send (p, 1, 1, 100);
    p.midiLearn.timerCallback();
    EXPECT_FLOAT_EQ (get (p, "drive"), 100.0f / 127.0f);
}

TEST (MidiLearn, LearningCapturesTheFirstControllerAndForwardsNothing)
{
    KRVNProcessor p;
    learn (p, 1, 7, "mix");
    set (p, "mix", 0.5f);

    int notifications = 0;
    // Three notifications are expected: starting to learn, capturing the controller, and assigning
    // it.
    p.midiLearn.onChange = [&] { ++notifications; };
    p.midiLearn.startLearning();
    EXPECT_EQ (p.midiLearn.state, MidiLearnManager::Learning);

    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    buffer.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 1);  // mapped, but learning
    buffer.addEvent (juce::MidiMessage::controllerEvent (9, 30, 5), 2); // later ones are ignored
    p.midiLearn.processMidi (buffer);
    p.midiLearn.timerCallback();

    // mix keeps 0.5 because its mapped controller was captured by learning rather than forwarded.
    EXPECT_FLOAT_EQ (get (p, "mix"), 0.5f);
    EXPECT_EQ (p.midiLearn.state, MidiLearnManager::Captured);
    p.midiLearn.assignLearned ("drive");
    EXPECT_EQ (p.midiLearn.state, MidiLearnManager::Assigned);
    EXPECT_EQ (notifications, 3);

    // The controller moved from mix to drive.
    const std::vector<Mapping> expected { { 7, 1, "drive" } };
    EXPECT_EQ (p.midiLearn.getMappings(), expected);
}

TEST (MidiLearn, AControllerDrivesOneParameterAndAParameterAnswersOneController)
{
    KRVNProcessor p;
    learn (p, 1, 10, "drive");
    learn (p, 2, 20, "tone");
    learn (p, 3, 30, "drive"); // drive's new controller replaces 1/10
    learn (p, 2, 20, "mix");   // 2/20 moves from tone to mix

    // Mappings list cc first and then channel, while learn takes channel first: learn (p, 3, 30,
    // ...) yields { 30, 3, ... }.
    const std::vector<Mapping> expected { { 30, 3, "drive" }, { 20, 2, "mix" } };
    EXPECT_EQ (p.midiLearn.getMappings(), expected);

    // The sentinels show that a failed findMapping leaves its outputs untouched.
    int cc = -5, channel = -5;
    EXPECT_FALSE (p.midiLearn.findMapping ("tone", cc, channel));
    EXPECT_EQ (cc, -5);
    EXPECT_TRUE (p.midiLearn.findMapping ("mix", cc, channel));
    EXPECT_EQ (cc, 20);
    EXPECT_EQ (channel, 2);

    send (p, 1, 10, 127);
    p.midiLearn.timerCallback();
    // drive keeps its starting value of 0.4.
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.4f) << "the replaced controller drives nothing";
}

TEST (MidiLearn, AssignWithoutCaptureDoesNothing)
{
    KRVNProcessor p;
    // Ignored while idle, and again while learning with nothing captured.
    p.midiLearn.assignLearned ("drive");
    p.midiLearn.startLearning();
    p.midiLearn.assignLearned ("drive");
    p.midiLearn.processMidi (controller (1, 1, 1));
    p.midiLearn.timerCallback();
    // An empty parameter id is ignored too, and the capture stays in place.
    p.midiLearn.assignLearned ("");
    EXPECT_EQ (p.midiLearn.state, MidiLearnManager::Captured);
    p.midiLearn.cancelLearning();
    // cancelLearning drops the capture and returns to Idle, so this assign is ignored as well.
    p.midiLearn.assignLearned ("drive");
    EXPECT_EQ (p.midiLearn.state, MidiLearnManager::Idle);
    EXPECT_TRUE (p.midiLearn.getMappings().empty());
    EXPECT_FALSE (mappingsChild (p).isValid()) << "nothing was ever saved";
}

TEST (MidiLearn, ForgetRewritesOnlyWhenSomethingWentButClearAlwaysDoes)
{
    KRVNProcessor p;
    learn (p, 1, 10, "drive");
    auto child = mappingsChild (p);

    p.midiLearn.forgetParameter ("tone");
    // ValueTree equality compares the shared object, so an equal result means the child was not
    // replaced.
    EXPECT_EQ (mappingsChild (p), child) << "same tree object: not rewritten";

    p.midiLearn.forgetParameter ("drive");
    EXPECT_NE (mappingsChild (p), child);
    EXPECT_EQ (mappingsChild (p).getNumChildren(), 0);

    child = mappingsChild (p);
    // Rewrites the child even though the list is already empty.
    p.midiLearn.clearAllMappings();
    EXPECT_NE (mappingsChild (p), child);
    EXPECT_TRUE (mappingsChild (p).isValid()) << "an empty list is still written";
    EXPECT_EQ (mappingsChild (p).getNumChildren(), 0);
}

TEST (MidiLearn, RestoredMappings)
{
    KRVNProcessor p;
    learn (p, 1, 10, "drive");
    // A document without MIDI_MAPPINGS clears the mapping learned before.
    restore (p, wrap (document ("")));
    EXPECT_TRUE (p.midiLearn.getMappings().empty()) << "no MIDI_MAPPINGS, no mappings";

    restore (p, wrap (document (R"(<MIDI_MAPPINGS>)"
                                R"(<MAP cc="5" ch="0" param="drive"/><MAP cc="200" ch="1" param="drive"/>)"
                                R"(<MAP cc="6" ch="17" param="drive"/><MAP cc="7" ch="1" param="nothing"/>)"
                                R"(<MAP cc="99999999999" ch="1" param="drive"/><MAP ch="1" param="drive"/>)"
                                R"(<MAP cc="8" ch="2" param="tone"/><MAP cc="8" ch="2" param="mix"/>)"
                                R"(</MIDI_MAPPINGS>)")));

    // Entries are kept as written, even with channels or controllers out of range or unknown
    // parameters. The oversized cc comes back clamped to 2147483647, and the missing one comes
    // back as -1.
    const std::vector<Mapping> expected {
        { 5, 0, "drive" },
        { 200, 1, "drive" },
        { 6, 17, "drive" },
        { 7, 1, "nothing" },
        { 2147483647, 1, "drive" },
        { -1, 1, "drive" },
        { 8, 2, "tone" },
        { 8, 2, "mix" },
    };
    EXPECT_EQ (p.midiLearn.getMappings(), expected) << "kept in the list";

    // Nothing out of range drives anything; of two mappings for one cell the later wins.
    for (int channel = 1; channel <= 16; ++channel)
        for (int cc = 0; cc < 128; ++cc)
            send (p, channel, cc, 127);
    // After these sends tone keeps 0.5 and drive keeps 0.4, while mix reaches 1 through the single
    // mapping that drives channel 2, controller 8.
    p.midiLearn.timerCallback();
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.4f);
    EXPECT_FLOAT_EQ (get (p, "tone"), 0.5f);
    EXPECT_FLOAT_EQ (get (p, "mix"), 1.0f);
    send (p, 2, 8, 0);
    p.midiLearn.timerCallback();
    EXPECT_FLOAT_EQ (get (p, "mix"), 0.0f);

    // And they are saved again as they were.
    KRVNProcessor copy;
    restore (copy, save (p));
    EXPECT_EQ (copy.midiLearn.getMappings(), expected);
}

TEST (MidiLearn, MalformedEventsAreIgnored)
{
    KRVNProcessor p;
    learn (p, 1, 1, "drive");

    const juce::uint8 shortController[] = { 0xb0, 0x01 };
    const juce::uint8 badNumber[] = { 0xb0, 0x81, 0x7f };
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x00, 0x06, 0x01, 0xb0, 0x01, 0x7f, 0x00, 0x00, 0x00, 0x00, 0xf7 };
    juce::MidiBuffer buffer;
    // Each event is added with its exact byte count, so the short one really holds only two bytes.
    buffer.addEvent (shortController, 2, 0);
    buffer.addEvent (badNumber, 3, 1);
    buffer.addEvent (sysex, (int) sizeof (sysex), 2);
    p.midiLearn.processMidi (buffer);
    p.midiLearn.timerCallback();
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.4f);

    const juce::uint8 valueTooHigh[] = { 0xb0, 0x01, 0xff };
    buffer.clear();
    buffer.addEvent (valueTooHigh, 3, 0);
    p.midiLearn.processMidi (buffer);
    p.midiLearn.timerCallback();
    EXPECT_FLOAT_EQ (get (p, "drive"), 1.0f) << "a data byte above 127 counts as 127";
}

TEST (MidiLearn, ProcessBlockHandsControllersOverAlsoWhenBypassed)
{
    KRVNProcessor p;
    learn (p, 1, 1, "drive");
    // Prepared first, so processBlock runs at 48 kHz with 64-sample blocks.
    p.prepareToPlay (48000.0, 64);
    set (p, "bypass", 1.0f);
    juce::AudioBuffer<float> audio (2, 64);
    audio.clear();
    auto midi = controller (1, 1, 127);
    // With bypass on, the controller still reaches the queue, and the timer applies it.
    p.processBlock (audio, midi);
    p.midiLearn.timerCallback();
    EXPECT_FLOAT_EQ (get (p, "drive"), 1.0f);
}

// Where the values are applied depends on whose thread JUCE's message thread is: the
// host's (or unknown: no host has connected) and the timer applies them; another's (a
// thread of the plug-in's own) and the audio thread does, so that the host never hears
// of them from that thread.
TEST (MidiLearn, ValuesGoThroughTheAudioThreadWhenTheMessageThreadIsNotTheHosts)
{
    // Records the ID of a thread that is neither this one nor the host's. That thread has already
    // ended, and its ID only serves as a value to compare.
    juce::Thread::ThreadID otherId = nullptr;
    std::thread other ([&otherId] { otherId = juce::Thread::getCurrentThreadId(); });
    other.join();

    struct Case
    {
        const char* host;
        juce::Thread::ThreadID hostThread;
        bool byTimer;
    };
    for (const auto& c : { Case { "unknown", nullptr, true }, Case { "this thread", juce::Thread::getCurrentThreadId(), true },
                           Case { "another thread", otherId, false } })
    {
        KRVNProcessor p;
        learn (p, 1, 20, "drive");
        p.midiLearn.setHostThread (c.hostThread);
        p.midiLearn.timerCallback(); // the timer decides on its own thread

        send (p, 1, 20, 127);
        // Applies queued values only when the host thread differs from the message thread;
        // otherwise it leaves them for the timer.
        p.midiLearn.applyValuesOnAudioThread();
        EXPECT_FLOAT_EQ (get (p, "drive"), c.byTimer ? 0.4f : 1.0f) << c.host;
        p.midiLearn.timerCallback();
        EXPECT_FLOAT_EQ (get (p, "drive"), 1.0f) << c.host; // each value applied once, by one of them

        // Through processBlock as the host calls it.
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        auto midi = controller (1, 20, 0);
        p.processBlock (buffer, midi);
        // When the audio thread applies values, processBlock sets drive to 0 at once; otherwise
        // drive stays at 1 until the timer runs.
        EXPECT_FLOAT_EQ (get (p, "drive"), c.byTimer ? 1.0f : 0.0f) << c.host;
        p.midiLearn.timerCallback();
        EXPECT_FLOAT_EQ (get (p, "drive"), 0.0f) << c.host;
    }
}
