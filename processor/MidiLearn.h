#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// Maps MIDI control changes to parameters. The audio thread reads the table and hands
// values and captures to the message thread, whose 60 Hz timer applies them; the
// mappings themselves live in the parameter tree under "MIDI_MAPPINGS".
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

    JUCE_DECLARE_NON_COPYABLE (MidiLearnManager)
};
