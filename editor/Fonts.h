#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace vesk
{
// The two embedded typefaces. Copies share them by reference count; either may be
// null when its resource is missing, and makeFont then falls back to a system font.
struct FontPair
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;
};

// The one way a widget gets a font.
juce::Font makeFont (const FontPair& fonts, bool bold, float height, float extraKerning);

// A typeface from a font file's bytes that draws each character the file has no glyph
// for (a script it does not cover) in a system typeface that has one, and everything
// else in its own glyphs; null when the bytes are no font.
juce::Typeface::Ptr createTypefaceWithFallback (const void* fontFileData, size_t size, bool bold);

// The editor's DM Sans pair from the embedded resources, each with that fallback.
FontPair embeddedFonts();

// One prepared piece of text; layout routines build them, paint methods draw them.
struct TextRun
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    int justification = juce::Justification::centred;
    juce::Colour colour;
    bool shadowed = false;
    juce::Colour shadow;
};

struct TextRunList
{
    std::vector<TextRun> runs;

    // Appends the text upper-cased, with a dark shadow colour; an empty text adds nothing.
    void add (const juce::String& text, juce::Font font, juce::Rectangle<float> area,
              juce::Colour colour, int justification, bool shadowed);

    // A centred, shadowed run with a light shadow: dark ink on a light knob face.
    void addCentred (const juce::String& text, juce::Font font, juce::Rectangle<float> area,
                     juce::Colour colour);

    // Draws every run, each shadowed one first in its shadow colour at five small offsets.
    void drawWithShadows (juce::Graphics& g) const;

    // Draws every run once in its colour; shadows are ignored.
    void drawPlain (juce::Graphics& g) const;
};
} // namespace vesk

namespace veskkit
{
// The kit widgets use the same typefaces and text runs.
using vesk::FontPair;
using vesk::makeFont;
using vesk::TextRun;
using vesk::TextRunList;
} // namespace veskkit
