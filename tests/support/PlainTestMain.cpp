#include <gtest/gtest.h>

#include "CiRun.h"

// For the tests that use no JUCE (the effect stages).
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return kirvanetest::finishRun (RUN_ALL_TESTS());
}
