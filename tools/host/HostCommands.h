#pragma once

#include <juce_core/juce_core.h>

namespace kirvanehost
{
// Runs one command line of the tool; returns the process exit code.
int runCommand (const juce::StringArray& args);
} // namespace kirvanehost
