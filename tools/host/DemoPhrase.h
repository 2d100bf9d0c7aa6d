#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kirvanehost
{
// A short plucked-guitar phrase (string model), stereo, so the tool has real
// guitar-like material without shipping recordings.
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, double seconds);
} // namespace kirvanehost
