#pragma once

#include "editor/FaceLayout.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "editor/kit/KitNumbers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vesk
{
// A line glyph (Glyph) centred in the area; other numbers draw nothing.
void drawGlyph (juce::Graphics& g, int glyph, juce::Rectangle<float> area, juce::Colour colour);

// A dark rounded header key with a glyph or a short text.
class DarkKey : public juce::Button
{
public:
    DarkKey (const FontPair* fonts, const juce::String& name, int glyph, const juce::String& text);
    DarkKey (const FontPair* keyFonts, const face::HeaderKey& key) : DarkKey (keyFonts, key.name, key.glyph, key.text) {}

    TextRunList buildTextRuns (juce::Colour ink) const;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    bool active = false;
    const FontPair* fonts = nullptr;
    int glyph = noGlyph;
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkKey)
};

// The footswitch: a round lamp with a power glyph; only the lamp is clickable.
class EngageKey : public juce::Button
{
public:
    explicit EngageKey (const FontPair* fonts);

    TextRunList buildTextRuns() const;
    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    bool lit = true;
    std::function<void (const juce::MouseEvent&)> onRightClick;
    const FontPair* fonts = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngageKey)
};

// The preset name with a USER or FACTORY badge.
class PresetField : public juce::Button
{
public:
    explicit PresetField (const FontPair* fonts);

    TextRunList buildTextRuns() const;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const FontPair* fonts = nullptr;
    juce::String presetName;
    juce::String badge;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetField)
};
} // namespace vesk

namespace veskkit
{
struct KeyState
{
    bool highlighted = false;
    bool down = false;
    bool disabled = false;
};

// Kit drawing routines. Every style number draws as style 4, the editor's only style.
void drawKeyFace (juce::Graphics& g, const FontPair& fonts, int style, juce::Rectangle<float> area,
                  const juce::String& text, bool on, KeyState state, juce::Colour accent, bool led);
void drawKeyBody (juce::Graphics& g, int style, juce::Rectangle<float> area, bool on, KeyState state, juce::Colour accent);
juce::Colour keyTextColour (int style, bool on, KeyState state, juce::Colour accent);
void drawKeyLabel (juce::Graphics& g, const FontPair& fonts, const juce::String& text, juce::Rectangle<float> area,
                   juce::Colour colour, float size);
void drawSegmented (juce::Graphics& g, const FontPair& fonts, int style, juce::Rectangle<float> area,
                    const juce::StringArray& labels, int selected, int hovered, KeyState state, juce::Colour accent);

// The kit's light key with a status lamp; on/off is the toggle state.
class Key : public juce::Button
{
public:
    Key (const FontPair* fonts, int style, juce::Colour accent, bool led);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const FontPair* fonts = nullptr;
    int style = 4;
    juce::Colour accent;
    bool led = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Key)
};

// A row of segments, one selected; arrows and clicks change it.
class Segmented : public juce::Component
{
public:
    Segmented (const FontPair* fonts, int style, const juce::StringArray& labels, juce::Colour accent);
    ~Segmented() override;

    // The segment under a local x position.
    int segmentAt (float x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void (int)> onChange;
    const FontPair* fonts = nullptr;
    int style = 4;
    juce::StringArray labels;
    juce::Colour accent;
    int selected = 0;
    int hovered = -1;

protected:
    void selectAt (const juce::MouseEvent&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
} // namespace veskkit

namespace krvnkit
{
// The CAB switch: a kit key whose right button opens the MIDI-learn menu.
class FootKey : public veskkit::Key
{
public:
    using veskkit::Key::Key;

    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (const juce::MouseEvent&)> onRightClick;
};

// The TYPE selector: a segmented selector with a tooltip per segment.
class ChoiceKeys : public veskkit::Segmented, public juce::SettableTooltipClient
{
public:
    ChoiceKeys (const vesk::FontPair* fonts, int style, const juce::String& name, const juce::StringArray& labels,
                juce::Colour accent);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getTooltip() override;

    std::function<void (const juce::MouseEvent&)> onRightClick;
    juce::StringArray keyTooltips;
    bool rightPress = false;
};
} // namespace krvnkit
