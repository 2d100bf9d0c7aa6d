#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "CiRun.h"

// Tests run on JUCE's message thread, as the editor and presets do in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return kirvanetest::finishRun (RUN_ALL_TESTS());
}
