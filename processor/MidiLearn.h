#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Placeholder until MIDI learn lands: receives the block's MIDI and ignores it.
class MidiLearnManager
{
public:
    explicit MidiLearnManager (juce::AudioProcessorValueTreeState& state) : apvts (state) {}

    void processMidi (const juce::MidiBuffer&) {}
    void loadFromState() {}

private:
    juce::AudioProcessorValueTreeState& apvts;
};
