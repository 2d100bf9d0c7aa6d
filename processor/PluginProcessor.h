#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "processor/DriveEngine.h"
#include "processor/MidiLearn.h"
#include "processor/Parameters.h"
#include "processor/UndoHistory.h"

class KRVNProcessor : public juce::AudioProcessor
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
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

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
