#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// A factory preset: the parameters that differ from their defaults. Every preset
// sets all parameters but "bypass"; whatever it does not name goes to its default.
struct FactoryPreset
{
    struct Override
    {
        const char* paramID; // a krvn::ids identifier
        float value;         // plain value: 0..1, the type's choice index, 0/1 for cab
    };

    const char* name; // "Category / Short name", or a plain name
    std::vector<Override> overrides;
    const char* note; // kept with the entry; nothing reads it
};

// The sixteen programs, in program order. Built once, on first use.
const std::vector<FactoryPreset>& factoryPresets();

// Sets every ranged parameter but "bypass" to the preset, with a gesture around
// each one that actually changes; returns those.
juce::Array<juce::AudioProcessorParameter*> applyPreset (const FactoryPreset& preset, juce::AudioProcessorValueTreeState& apvts);

// The text before the first " / " of the name; empty for a plain name.
juce::String presetCategory (const FactoryPreset& preset);

// Plain names first, then each category in order of first appearance.
std::vector<int> buildPresetOrder (const std::vector<FactoryPreset>& table = factoryPresets());
const std::vector<int>& presetDisplayOrder();
