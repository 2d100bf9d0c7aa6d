#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

#include "processor/Parameters.h"

// Placeholder engine: passes audio through and keeps the peak levels, until the
// full drive engine replaces this file.
class DriveEngine
{
public:
    std::atomic<float> inputPeak[2] {};
    std::atomic<float> outputPeak[2] {};

    void prepare (double sampleRate, int maximumBlockSize, int numChannels, const ParameterSnapshot& snapshot);
    void process (juce::AudioBuffer<float>& buffer, const ParameterSnapshot& snapshot);
    void reset();
};
