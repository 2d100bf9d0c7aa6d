#include "processor/DriveEngine.h"

void DriveEngine::prepare (double, int, int, const ParameterSnapshot&) {}

void DriveEngine::process (juce::AudioBuffer<float>& buffer, const ParameterSnapshot&)
{
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        const float peak = buffer.getMagnitude (ch, 0, buffer.getNumSamples());
        if (peak > inputPeak[ch].load()) inputPeak[ch].store (peak);
        if (peak > outputPeak[ch].load()) outputPeak[ch].store (peak);
    }
}

void DriveEngine::reset() {}
