#pragma once

#include "editor/FaceLayout.h"

#include <juce_graphics/juce_graphics.h>

// The face layout's places as JUCE's rectangles and points.
namespace vesk::face
{
inline juce::Rectangle<int> bounds (const Box& box) { return { box.x, box.y, box.width, box.height }; }

inline juce::Point<float> point (const Spot& spot) { return { (float) spot.x, (float) spot.y }; }

inline juce::Point<float> centre (const Knob& knob) { return point (knob.centre); }
} // namespace vesk::face
