#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "processor/DriveEngine.h"
#include "processor/HostEdits.h"
#include "processor/MidiLearn.h"
#include "processor/Parameters.h"
#include "processor/UndoHistory.h"

class KRVNProcessor : public juce::AudioProcessor,
                      public juce::VST3ClientExtensions
{
public:
    KRVNProcessor();
    ~KRVNProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    // The host's program change (the wrapper's Program parameter), on the host's thread.
    void setCurrentProgram (int index) override;
    // The editor's: also tells the host which program is now current.
    void selectProgram (int index);
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // The host's component handler, handed over while the host connects the plug-in.
    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    ParameterSnapshot getParameterSnapshot() const;

    // The current preset, as the editor shows it (badge, name, menu ticks, stepping).
    struct CurrentPreset
    {
        int program = 0;       // the factory program; kept while a user preset is current
        juce::String userName; // the user preset's name; empty while a factory program is current

        bool isUser() const { return userName.isNotEmpty(); }
    };

    // Safe on any thread: a host may change programs or restore on its own thread while
    // the editor reads these on the message thread. Program and name are read together,
    // so a reader never pairs one preset's name with another preset's program.
    CurrentPreset getCurrentPreset() const;
    // The user preset's name while one is current, else the factory program's name.
    juce::String getCurrentPresetName() const;
    juce::String getUserPresetName() const;
    // Makes the named user preset current (empty: the factory program is current again).
    void setUserPresetName (const juce::String& name);

    // Undo labels
    juce::String describeState() const;
    void restoreStateLabel (const juce::String& label);

    // A/B compare
    void selectCompareSlot (int slot);
    void copyAToB();

    // Host state
    juce::ValueTree saveCompareState();
    void loadCompareState (const juce::ValueTree& compare);

    // Factory presets
    void resetToDefault();

    // User preset files
    std::unique_ptr<juce::XmlElement> createPresetXml();
    bool applyUserPreset (const juce::XmlElement& xml, const juce::String& name);

    static const juce::Identifier programProperty;

    juce::AudioProcessorValueTreeState apvts;
    DriveEngine engine;
    std::atomic<int> currentProgram { 0 }; // written by a host's restore on its own thread
    krvn::UndoHistory undoHistory;
    MidiLearnManager midiLearn;
    std::atomic<int> compareSlot { 0 }; // the editor reads it without compareLock
    krvn::UndoHistory::Snapshot otherSlot;
    krvn::UndoHistory::Stacks otherSlotHistory;
    juce::CriticalSection compareLock;

    // Held for the whole of a host's state save or restore and of the commands that change
    // the slots, apply undo history or apply a preset (compare, A>B, undo, redo, programs,
    // reset, user presets), so a save or restore on the host's thread never interleaves
    // with them.
    juce::CriticalSection stateLock;

private:
    // Sets the current program and user preset name together; true when the program changed.
    bool setCurrentPreset (int program, const juce::String& userName);

    // A host's program change off the message thread: JUCE's VST3 wrapper holds the values
    // the program set for the host and hands them over at the end of the next block. Any
    // later change of such a parameter before then (the host setting it, automation, the
    // editor) would be undone by that stale value, so processBlock queues the parameter's
    // current value again first. Bits are parameter indices.
    // A change back to the value a parameter had before the program is the host handing
    // over a set it made before it heard the program's value, not a new one: the
    // program's value stands (the host hears it again with its next block).
    std::atomic<std::uint32_t> heldForHost { 0 }, staleForHost { 0 };
    std::array<std::atomic<float>, 32> beforeProgram {};
    void requeueForHost (std::uint32_t parameters);
    static thread_local bool makingOwnChange;

    struct HeldValueWatcher : public juce::AudioProcessorParameter::Listener
    {
        explicit HeldValueWatcher (KRVNProcessor& p) : owner (p) {}
        void parameterValueChanged (int index, float newValue) override;
        void parameterGestureChanged (int, bool) override {}
        KRVNProcessor& owner;
    } heldValueWatcher { *this };

    krvn::HostEdits hostEdits;

    // Guards userPresetName and pairs it with currentProgram's writes. Taken last and
    // held only to copy them: nothing is called while it is held.
    mutable juce::CriticalSection presetLock;
    juce::String userPresetName;

    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* toneValue = nullptr;
    std::atomic<float>* bodyValue = nullptr;
    std::atomic<float>* cleanValue = nullptr;
    std::atomic<float>* typeValue = nullptr;
    std::atomic<float>* cabValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* inputValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRVNProcessor)
};
