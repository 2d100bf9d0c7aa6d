#pragma once

#include <juce_graphics/juce_graphics.h>

namespace veskkit
{
// Device pixels per drawing unit in this context (the window's scale times the screen's),
// never below a quarter, so a degenerate transform still draws lines that show.
inline float physicalScale (juce::Graphics& g)
{
    return juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.25f);
}
} // namespace veskkit
