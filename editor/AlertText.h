#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vesk
{
// An alert box is as wide as its longest line, and it breaks lines only at spaces: a
// long path would make it wider than the editor and cut the path at both edges. This
// breaks every line wider than the width, between words, and a word wider than it after
// a path separator where one fits, else between characters.
juce::String wrapToWidth (const juce::String& text, const juce::Font& font, float width);
} // namespace vesk
