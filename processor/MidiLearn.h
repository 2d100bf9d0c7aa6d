#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// Maps MIDI control changes to parameters. The audio thread reads the table and hands
// values and captures to the message thread, whose 60 Hz timer applies them; the
// mappings themselves live in the parameter tree under "MIDI_MAPPINGS".
// A parameter set on the message thread is reported to the host from that thread. When
// JUCE's message thread is not the host's (on Linux, until an editor is shown in the
// host's window, it is a thread of the plug-in's own), the values are applied on the audio
// thread instead, as the host's automation is, and the host hears of them with the
// block's output parameter changes: never a call into the host from a thread of ours.
class MidiLearnManager : public juce::Timer
{
public:
    struct Mapping
    {
        int cc = -1;
        int channel = -1; // 1..16
        juce::String paramID;

        bool operator== (const Mapping& other) const
        {
            return cc == other.cc && channel == other.channel && paramID == other.paramID;
        }
    };

    struct PendingValue
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float value = 0.0f;
    };

    enum State : int
    {
        Idle = 0,
        Learning = 1,
        Captured = 2,
        Assigned = 3
    };

    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;
    static constexpr int queueSize = 512;

    explicit MidiLearnManager (juce::AudioProcessorValueTreeState& state);
    ~MidiLearnManager() override;

    // Audio thread: no allocation, no lock, no lookup by name.
    void processMidi (const juce::MidiBuffer& buffer);

    // Audio thread, after processMidi: applies the queued values when the timer leaves
    // them to this thread (see above). Each value notifies the parameter's listeners as
    // JUCE's wrapper does for every automation point it applies on this thread.
    void applyValuesOnAudioThread();

    // The host's UI thread: the processor passes the thread on which the host handed it
    // its component handler. Unknown (null) means JUCE's message thread is the host's.
    void setHostThread (juce::Thread::ThreadID thread) noexcept { hostThread.store (thread); }

    // Message thread.
    void timerCallback() override;
    void startLearning();
    void cancelLearning();
    void assignLearned (const juce::String& paramID);
    bool findMapping (const juce::String& paramID, int& cc, int& channel) const;
    void forgetParameter (const juce::String& paramID);
    void clearAllMappings();
    void rebuildTable();
    void saveToState();

    // Any thread (the host restores state from a thread of its choosing).
    void loadFromState();

    // A "MIDI_MAPPINGS" tree rebuilt from one that came from outside: one "MAP" per entry
    // (whatever the entry's type), its numbers read as loadFromState reads them, nothing
    // else; at most the last 1024 entries, none whose identifier takes more than 256 bytes
    // as the state writes it.
    // Restoring the host's state passes its mappings through this.
    static juce::ValueTree cleanMappings (const juce::ValueTree& list);
    static const juce::Identifier stateType; // "MIDI_MAPPINGS"

    // A copy of the mapping list, in the order learned or loaded.
    std::vector<Mapping> getMappings() const;

    // Held whenever the mappings, the table or the "MIDI_MAPPINGS" child of the parameter
    // tree change. The processor holds it while it copies or replaces the parameter tree,
    // so the tree is never read on one thread while the mappings rewrite it on another.
    juce::CriticalSection& getLock() const noexcept { return lock; }

    std::function<void()> onChange;
    int state = Idle; // message thread; the editor reads it

private:
    void setState (State newState);
    void notifyChange();
    void applyQueuedValues(); // one reader at a time; a second caller returns at once

    juce::AudioProcessorValueTreeState& valueTreeState;
    std::vector<Mapping> mappings;
    std::array<std::array<std::atomic<juce::RangedAudioParameter*>, numControllers>, numChannels> table {};
    juce::AbstractFifo fifo { queueSize };
    std::array<PendingValue, queueSize> pending {};
    std::atomic<bool> capturePending { false };
    int capturedCc = -1;
    int capturedChannel = -1;
    std::atomic<int> audioState { Idle };
    int learnedCc = -1;
    int learnedChannel = -1;
    mutable juce::CriticalSection lock;
    std::atomic<juce::Thread::ThreadID> hostThread { nullptr };
    std::atomic<bool> valuesOnAudioThread { false };
    std::atomic<bool> draining { false };

    JUCE_DECLARE_NON_COPYABLE (MidiLearnManager)
};
