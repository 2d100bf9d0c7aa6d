#pragma once

#include "processor/PluginProcessor.h"

#include <vector>

namespace statetest
{
juce::MemoryBlock save (KRVNProcessor& p);
void restore (KRVNProcessor& p, const juce::MemoryBlock& state);

// XML text framed the way the plug-in frames its state, so tests can hand any text over.
juce::MemoryBlock wrap (const juce::String& xmlText);
juce::String unwrap (const juce::MemoryBlock& state);

// A document like a saved state with the given children inside the root, which
// carries extra attributes when given.
juce::String document (const juce::String& children, const juce::String& rootAttributes = {});

// Normalised values in parameter order.
std::vector<float> values (KRVNProcessor& p);
void setValues (KRVNProcessor& p, const std::vector<float>& normalised);

// A change as automation makes it: no gesture.
void set (KRVNProcessor& p, const char* id, float normalised);
float get (KRVNProcessor& p, const char* id);

juce::MidiBuffer controller (int channel, int cc, int value);

// Learns a controller the way the editor does: start, the audio thread captures, the
// timer takes the capture, the editor assigns.
void learn (KRVNProcessor& p, int channel, int cc, const juce::String& paramID);

// Everything a rejected state must leave alone: the saved form of parameters, program,
// mappings and slots, plus both slots' histories and the preset name.
juce::String fingerprint (KRVNProcessor& p);
} // namespace statetest
