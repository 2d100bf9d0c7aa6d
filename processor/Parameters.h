#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace krvn::ids
{
// The vocabulary every part of the plug-in uses to find a parameter.
inline constexpr const char* drive = "drive";
inline constexpr const char* tone = "tone";
inline constexpr const char* body = "body";
inline constexpr const char* clean = "clean";
inline constexpr const char* type = "type";
inline constexpr const char* cab = "cab";
inline constexpr const char* mix = "mix";
inline constexpr const char* input = "input";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";

// getParameters() order: undo snapshots, compare slots and saved states rely on it.
inline constexpr const char* all[] = { drive, tone, body, clean, type, cab, mix, input, output, bypass };
inline constexpr int count = 10;
} // namespace krvn::ids

struct ParameterSnapshot
{
    int type = 0;
    float drive = 0.4f;
    float tone = 0.5f;
    float body = 0.6f;
    float clean = 0.0f;
    bool cab = false;
    float mix = 1.0f;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    bool bypass = false;
};

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
juce::AudioParameterFloatAttributes percentAttributes();
juce::AudioParameterFloatAttributes decibelAttributes();

// Tone lowpass cutoff in Hz for a TONE setting: 800 * 12.5^tone, tone clamped to 0..1.
float toneFrequency (float tone);

juce::String decibelText (float value);
juce::String percentText (float value);
juce::String driveText (float value);
juce::String bodyText (float value);
juce::String cleanText (float value);
juce::String toneText (float value);
