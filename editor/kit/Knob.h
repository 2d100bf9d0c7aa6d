#pragma once

#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "editor/kit/KitNumbers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veskkit
{
// Sizes of one knob. Every style draws as editorStyle, the only one the editor uses.
struct KnobGeometry
{
    float diameter = 0.0f;
    float arcRadius = 0.0f;
    float trackWidth = 0.0f;
    float arcWidth = 0.0f;
    float haloWidth = 0.0f;
    float faceRadius = 0.0f;
    float pointerInner = 0.72f;
    float pointerOuter = 0.91f;
    float pointerWidth = 0.0f;
    float shadowExtent = 0.0f;
};

KnobGeometry knobGeometry (int style, float diameter, int kind);

struct KnobState
{
    bool highlighted = false;
    bool down = false;
    bool disabled = false;
    bool focused = false;
    bool learnHighlight = false;
};

// Draws one knob without its texts. The shaded face is rendered once per physical
// scale and diameter into an image whose pixels land one to one on the screen.
struct KnobRenderer
{
    int style = editorStyle;
    int kind = largeKnob;
    juce::Colour accent;
    float startAngle = 3.926991f;
    float endAngle = 8.63938f;
    juce::Image faceImage;
    float cachedScale = -1.0f;
    float cachedDiameter = -1.0f;
    int cachedStyle = -1;
    float faceSize = 0.0f;

    void paint (juce::Graphics& g, juce::Point<float> centre, float diameter, float proportion, KnobState state);

    // Makes the face image unless the one made for (scale, geometry) is still good.
    void ensureFace (float scale, const KnobGeometry& geometry);
};

class Knob : public juce::Slider
{
public:
    Knob (const FontPair* fonts, int style, int kind, const juce::String& name, juce::Colour accent);

    TextRunList layoutTexts();

    KnobRenderer renderer;
    juce::String label;
    juce::String lowCaption, highCaption;
    std::function<juce::String (double)> valueText;
    std::function<juce::String (double)> readoutText;
    std::function<void (const juce::MouseEvent&)> onRightClick;
    const FontPair* fonts = nullptr;
    int kind = largeKnob;
    float diameter = 160.0f;
    juce::Point<float> centre;
    bool rightPress = false;
    bool learnHighlight = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    // Arrow keys move the value inside a gesture, so the host and the undo history
    // see a change made from the keyboard as they see one made with the mouse.
    bool keyPressed (const juce::KeyPress&) override;

protected:
    // What the next paint shows; the gallery overrides it to draw states a mouse would cause.
    virtual KnobState currentState() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace veskkit
