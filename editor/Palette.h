#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vesk
{
// The editor's colours. Every widget reads them from here, never from literals.
struct Palette
{
    juce::Colour bar;          // 0: header and footer bars, LED meter background
    juce::Colour surface;      // 1: buttons, header keys, text editor background
    juce::Colour surfaceHover; // 2: hovered button or key
    juce::Colour edge;         // 3: outline of buttons and keys
    juce::Colour textBright;   // 4: main text, accent button fill, lit LEDs
    juce::Colour textDim;      // 5: secondary text
    juce::Colour inkDark;      // 6: text on a light fill
    juce::Colour accent;       // 7: focus, caret, selection, value arc, top LED
    juce::Colour amber;        // 8: MIDI-learn ring
    juce::Colour window;       // 9: windows, menus, alerts, tooltips
    juce::Colour outline;      // 10: outline of menus, alerts, tooltips, idle editors
    juce::Colour separator;    // 11: popup menu separator
};

const Palette& palette();
} // namespace vesk

namespace veskkit
{
// The widget kit's colours.
struct KitPalette
{
    juce::Colour kitText;     // 0: knob labels
    juce::Colour kitTextDim;  // 1: knob readouts and range captions
    juce::Colour kitDisabled; // 2: disabled text, arc and pointer
    juce::Colour kitShade0;   // 3
    juce::Colour kitShade1;   // 4
    juce::Colour kitShade2;   // 5
    juce::Colour kitSheen;    // 6
    juce::Colour kitShade3;   // 7
};

const KitPalette& palette();
} // namespace veskkit
