#include "processor/PluginProcessor.h"

// Programs: only "Init" until the factory preset table lands.
int KRVNProcessor::getNumPrograms() { return 1; }
int KRVNProcessor::getCurrentProgram() { return currentProgram; }

void KRVNProcessor::setCurrentProgram (int index)
{
    if ((unsigned) index >= (unsigned) getNumPrograms())
        return;
    currentProgram = index;
}

const juce::String KRVNProcessor::getProgramName (int index)
{
    return index == 0 ? "Init" : juce::String();
}

void KRVNProcessor::resetToDefault() {}
