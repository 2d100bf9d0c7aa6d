#pragma once

#include <juce_core/juce_core.h>

// The window scale kept in the small settings file (JUCE's properties XML, one
// "windowScale" value). The file is read through the same screen and size bound as a
// preset file, never by JUCE's properties reader, which a damaged or huge file can
// crash or stall.

namespace vesk::windowscale
{
// The window's scale range: the settings menu's choices and the stored value.
constexpr float minScale = 0.75f;
constexpr float maxScale = 2.0f;
} // namespace vesk::windowscale

// The stored scale clamped to 0.75 .. 2.0; 1.0 when the file is missing or refused,
// holds no such value, or one that is not a finite number in single precision's range.
float readStoredWindowScale (const juce::File& settings);

// Stores the scale with four decimals, keeping the other values of a readable file.
bool storeWindowScale (const juce::File& settings, float scale);
