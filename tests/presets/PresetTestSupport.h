#pragma once

#include "processor/PluginProcessor.h"
#include "tests/support/SourceTree.h"

#include <array>

namespace presettest
{
// The preset files the tests read.
inline const juce::File fixtures = juce::File (kirvanetest::sourceTreeRoot()).getChildFile ("tests/presets/fixtures");

// The nine values a preset sets, in parameter order (bypass left out).
inline constexpr const char* presetIds[] = { "drive", "tone", "body", "clean", "type", "cab", "mix", "input", "output" };

float plain (KRVNProcessor& p, const char* id);
std::array<float, 9> presetValues (KRVNProcessor& p);

// A change as automation makes it: no gesture.
void automate (KRVNProcessor& p, const char* id, float plainValue);

// A change as a knob makes it: inside a gesture.
void turn (KRVNProcessor& p, const char* id, float plainValue);

// Counts gesture starts that reach the processor's listeners.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (juce::AudioProcessor& p);
    ~GestureCounter() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }

    juce::AudioProcessor& processor;
    int begun = 0;
};

// A fresh folder under the temporary directory, this process's own, removed afterwards.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    juce::File folder;
};
} // namespace presettest
