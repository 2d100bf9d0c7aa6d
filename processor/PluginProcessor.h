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

    juce::String userPresetName;
    juce::AudioProcessorValueTreeState apvts;
    DriveEngine engine;
    std::atomic<int> currentProgram { 0 }; // written by a host's restore on its own thread
    krvn::UndoHistory undoHistory;
    MidiLearnManager midiLearn;
    std::atomic<int> compareSlot { 0 }; // the editor reads it without compareLock
    krvn::UndoHistory::Snapshot otherSlot;
    krvn::UndoHistory::Stacks otherSlotHistory;
    juce::CriticalSection compareLock;

    // Held for the whole of a host's state save or restore and of the editor's commands
    // that change the slots or apply undo history (compare, A>B, undo, redo), so a save
    // or restore on the host's thread never interleaves with them.
    juce::CriticalSection stateLock;

private:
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
