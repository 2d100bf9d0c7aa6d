/*
 * Draws the kit's rotary knob as a cached image of the static face (groove, shadow, body, gloss,
 * rim) with live layers painted over it each time (value arc, halo, pointer, hover, focus and
 * learn rings) and texts around it. knobGeometry derives every size from the diameter and kind.
 * KnobRenderer::ensureFace redraws the face image only when it is invalid or the scale, diameter
 * or style changed, and KnobRenderer::paint places that image on whole device pixels. Knob is a
 * juce::Slider that owns a renderer, builds its texts in layoutTexts, diverts right-button presses
 * to onRightClick, and wraps arrow-key steps in one drag gesture.
 */
#include "editor/kit/Knob.h"
#include "editor/kit/PhysicalScale.h"

#include <cmath>

namespace veskkit
{
namespace
{
// Rounded caps give the arcs and the pointer round ends.
const juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// The square bounds of a circle, in the form fillEllipse and drawEllipse take.
juce::Rectangle<float> circle (juce::Point<float> c, float radius)
{
    return { c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius };
}

const juce::Colour faceInk { 0xff1d1f24 };
} // namespace

// Example, diameter 160, large knob: u = 1, k = 1, w = 4, halo 8, margin 3, arcRadius = 80 - 2 - 3
// = 75, gap 8, faceRadius = 75 - 2 - 8 = 65. A small knob of the same diameter gets w = 6.2, no
// halo, arcRadius 76.4 and faceRadius 60.9. The jmax floors keep strokes visible on tiny knobs.
KnobGeometry knobGeometry (int /*style*/, float diameter, int kind)
{
    // Only style 4's sizes exist; other style numbers draw as style 4.
    KnobGeometry g;
    const float u = diameter / 160.0f;
    // Smaller kinds get thicker strokes and wider gaps relative to their diameter.
    const float k = kind == largeKnob ? 1.0f : (kind == mediumKnob ? 1.18f : 1.55f);
    const float w = juce::jmax (4.0f * u * k, 2.0f);
    g.diameter = diameter;
    g.trackWidth = g.arcWidth = w;
    g.haloWidth = kind == smallKnob ? 0.0f : 2.0f * w;
    const float margin = kind == smallKnob ? 0.5f : 3.0f * u;
    g.arcRadius = diameter / 2.0f - w / 2.0f - margin;
    const float gap = juce::jmax (8.0f * u * k, 2.0f);
    g.faceRadius = g.arcRadius - w / 2.0f - gap;
    g.pointerInner = 0.72f;
    g.pointerOuter = 0.91f;
    g.pointerWidth = juce::jmax (3.0f * u * k, 1.5f);
    // Also pads the cached face image, so the shadow is not clipped.
    g.shadowExtent = juce::jmax (16.0f * u, 3.0f);
    return g;
}

void KnobRenderer::ensureFace (float scale, const KnobGeometry& geometry)
{
    // A scale within 0.001 of the cached one reuses the image.
    if (faceImage.isValid() && std::abs (scale - cachedScale) <= 0.001f && geometry.diameter == cachedDiameter
        && style == cachedStyle)
        return;

    cachedScale = scale;
    cachedDiameter = geometry.diameter;
    cachedStyle = style;
    // Logical size of the square image: the diameter plus shadow extent and 4 units on each side.
    // For diameter 160 that is 160 + 2 × 20 = 200 units, which is 400 pixels at scale 2.
    faceSize = std::ceil (geometry.diameter + 2.0f * (geometry.shadowExtent + 4.0f));
    // At least 4 pixels, so a zero diameter still gives a valid image.
    const int pixels = juce::jmax ((int) std::ceil (faceSize * scale), 4);
    faceImage = juce::Image (juce::Image::ARGB, pixels, pixels, true);

    juce::Graphics g (faceImage);
    // Drawing happens in logical units while the image holds device pixels, so the face stays
    // sharp on scaled displays.
    g.addTransform (juce::AffineTransform::scale (scale));
    const juce::Point<float> c (faceSize / 2.0f, faceSize / 2.0f);
    const float cx = c.x, cy = c.y;

    // Track groove.
    {
        juce::Path track;
        track.addCentredArc (cx, cy, geometry.arcRadius, geometry.arcRadius, 0.0f, startAngle, endAngle, true);
        g.setColour (juce::Colours::black.withAlpha (0.26f));
        g.strokePath (track, roundStroke (geometry.trackWidth + 1.0f));
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.strokePath (track, roundStroke (juce::jmax (0.45f * geometry.trackWidth, 1.0f)));
    }

    const float r = geometry.faceRadius;
    const float e = geometry.shadowExtent;

    // Drop shadow.
    {
        // The shadow sits 0.45 e below the centre. The extra stop keeps full shade out to a
        // fraction of the radius before it fades, e.g. r = 65, e = 16 gives (65 - 5.6) / 81 ≈
        // 0.73, clamped below 1.
        const float o = 0.45f * e;
        const auto shade = juce::Colours::black.withAlpha (0.5f);
        juce::ColourGradient shadow (shade, cx, cy + o, juce::Colours::transparentBlack, cx + r + e, cy + o, true);
        shadow.addColour (juce::jlimit (0.0, 0.99, (double) ((r - 0.35f * e) / (r + e))), shade);
        g.setGradientFill (shadow);
        g.fillEllipse (circle ({ cx, cy + o }, r + e));
    }

    // Body.
    {
        const auto bounds = circle (c, r);
        juce::ColourGradient body (juce::Colours::white, cx - 0.35f * r, cy - 0.45f * r, juce::Colour (0xffd9dce2),
                                   cx + 0.55f * r, cy + 0.85f * r, true);
        body.addColour (0.55, juce::Colour (0xfff3f4f6));
        g.setGradientFill (body);
        g.fillEllipse (bounds);

        // A faint warm-to-cool tint across the body at very low alpha.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x0affe9d2), cx - r, cy, juce::Colour (0x0ad2e4ff), cx + r,
                                                 cy, false));
        g.fillEllipse (bounds);

        g.setColour (juce::Colour (0xffb9bdc6));
        const auto inner = bounds.reduced (0.5f);
        // withSize clamps to zero so a face smaller than a pixel gives no negative ellipse.
        g.drawEllipse (inner.withSize (juce::jmax (inner.getWidth(), 0.0f), juce::jmax (inner.getHeight(), 0.0f)), 1.0f);
    }

    // Gloss.
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.85f), cx - 0.4f * r, cy - 0.55f * r,
                                                 juce::Colours::white.withAlpha (0.0f), cx + 0.15f * r, cy - 0.55f * r,
                                                 true));
        // Inset by one unit and clamped at zero for tiny faces.
        g.fillEllipse (cx - r + 1.0f, cy - r + 1.0f, juce::jmax (2.0f * r - 2.0f, 0.0f), juce::jmax (2.0f * r - 2.0f, 0.0f));
    }

    // Rim light.
    {
        // The gradient fades from the top edge, so only the upper part of the rim ring shows.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, cx, cy - r, juce::Colours::white.withAlpha (0.0f), cx,
                                                 cy - 0.2f * r, false));
        g.drawEllipse (circle (c, r - 1.0f), 1.0f);
    }
}

void KnobRenderer::paint (juce::Graphics& g, juce::Point<float> centre, float diameter, float proportion, KnobState state)
{
    // S is device pixels per logical unit and is part of the face cache key.
    const float S = physicalScale (g);
    const auto G = knobGeometry (style, diameter, kind);
    ensureFace (S, G);

    // Snaps the image origin to whole device pixels so the cached bitmap maps one to one. c is
    // taken from the snapped origin so the live layers line up with the face.
    const float fx = std::round ((centre.x - faceSize / 2.0f) * S) / S;
    const float fy = std::round ((centre.y - faceSize / 2.0f) * S) / S;
    const juce::Point<float> c (fx + faceSize / 2.0f, fy + faceSize / 2.0f);

    g.setOpacity (state.disabled ? 0.45f : 1.0f);
    // Scaling by 1 / S maps the image's device pixels back to logical units.
    g.drawImageTransformed (faceImage, juce::AffineTransform::scale (1.0f / S).translated (fx, fy), false);
    g.setOpacity (1.0f);

    const float p = juce::jlimit (0.0f, 1.0f, proportion);

    // Value arc: nothing at the minimum.
    const float a0 = startAngle;
    const float a1 = startAngle + p * (endAngle - startAngle);
    // Below 0.002 radians, at or next to the minimum, no arc is drawn.
    if (std::abs (a1 - a0) >= 0.002f)
    {
        juce::Path arc;
        arc.addCentredArc (c.x, c.y, G.arcRadius, G.arcRadius, 0.0f, juce::jmin (a0, a1), juce::jmax (a0, a1), true);
        const auto colour = state.disabled ? veskkit::palette().kitDisabled
                                           : (state.down ? accent.brighter (0.18f) : accent);
        // A dark stroke slightly wider than the arc, drawn first as its outline.
        if (! state.disabled)
        {
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.strokePath (arc, roundStroke (G.arcWidth + 1.6f));
        }
        // Small knobs have haloWidth 0 and no halo. Halo alpha is 0.16 at rest, 0.2 on hover and
        // 0.256 while pressed.
        if (G.haloWidth > 0.0f && ! state.disabled)
        {
            const float h = state.down ? 1.6f : (state.highlighted ? 1.25f : 1.0f);
            g.setColour (colour.withAlpha (0.16f * h));
            g.strokePath (arc, roundStroke (G.haloWidth));
        }
        g.setColour (colour);
        g.strokePath (arc, roundStroke (G.arcWidth));
    }

    // Pointer.
    {
        const float a = startAngle + p * (endAngle - startAngle);
        const float R = G.faceRadius;
        juce::Path pointer;
        // Angles run clockwise from twelve o'clock, the same convention as addCentredArc, so x
        // uses sin and y uses minus cos.
        pointer.startNewSubPath (c.x + std::sin (a) * G.pointerInner * R, c.y - std::cos (a) * G.pointerInner * R);
        pointer.lineTo (c.x + std::sin (a) * G.pointerOuter * R, c.y - std::cos (a) * G.pointerOuter * R);
        g.setColour (state.disabled ? veskkit::palette().kitDisabled : juce::Colour (0xff23252b));
        g.strokePath (pointer, roundStroke (G.pointerWidth));
    }

    if (state.highlighted && ! state.disabled)
    {
        g.setColour (juce::Colours::white.withAlpha (state.down ? 0.18f : 0.10f));
        g.drawEllipse (circle (c, G.faceRadius), 1.0f);
    }

    // Sits 2.5 units outside the arc's outer edge: 2 + 75 + 2.5 = 79.5 for a 160 large knob. The
    // learn ring is drawn after the focus ring, so it is on top.
    const float ringRadius = juce::jmax (G.arcWidth, G.trackWidth) / 2.0f + G.arcRadius + 2.5f;
    if (state.focused)
    {
        g.setColour (accent.withAlpha (0.7f));
        g.drawEllipse (circle (c, ringRadius), 1.0f);
    }
    if (state.learnHighlight)
    {
        g.setColour (vesk::palette().amber);
        g.drawEllipse (circle (c, ringRadius), 2.0f);
    }
}

//==============================================================================
Knob::Knob (const FontPair* f, int style, int k, const juce::String& name, juce::Colour accent)
    : fonts (f), kind (k)
{
    renderer.style = style;
    renderer.kind = k;
    renderer.accent = accent;
    label = name;

    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Uses the renderer's angles so the drag and value mapping match the drawn arc.
    setRotaryParameters (renderer.startAngle, renderer.endAngle, true);
    // Bigger knobs take a longer drag for the full range: 260, 220 or 160 pixels.
    setMouseDragSensitivity (k == 0 ? 260 : (k == 1 ? 220 : 160));
    setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::shiftModifier);
    setPopupDisplayEnabled (false, false, nullptr, 2000);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    setName (name);
    setTitle (name);
    setWantsKeyboardFocus (true);
}

// During a right-button press, hover and down are not shown. The focus ring is hidden while the
// mouse is over the knob.
KnobState Knob::currentState() const
{
    KnobState s;
    const bool over = isMouseOver();
    s.highlighted = over && ! rightPress;
    s.down = isMouseButtonDown() && ! rightPress;
    s.disabled = ! isEnabled();
    s.focused = hasKeyboardFocus (false) && ! over;
    s.learnHighlight = learnHighlight;
    return s;
}

void Knob::paint (juce::Graphics& g)
{
    // valueToProportionOfLength applies the slider's skew, so the arc follows the same mapping as
    // dragging.
    renderer.paint (g, centre, diameter, (float) valueToProportionOfLength (getValue()), currentState());
    layoutTexts().drawWithShadows (g);
}

// Label above the knob, value and unit inside the face, readout below, optional captions at the
// lower left and right. Missing fonts fall back to a default FontPair.
TextRunList Knob::layoutTexts()
{
    TextRunList list;
    const auto& kit = veskkit::palette();
    const FontPair noFonts;
    const auto& f = fonts != nullptr ? *fonts : noFonts;
    const bool big = kind == largeKnob;
    const bool disabled = ! isEnabled();
    const float cx = centre.x, cy = centre.y;
    const float h = diameter / 2.0f;
    const float x0 = cx - h - 40.0f;
    const float wide = diameter + 80.0f;
    const auto value = getValue();

    const float labelSize = big ? 12.5f : 11.0f;
    list.add (label, makeFont (f, true, labelSize, 0.18f),
              { x0, cy - h - (big ? 26.0f : 21.0f), wide, labelSize + 4.0f },
              disabled ? kit.kitDisabled : kit.kitText, juce::Justification::centred, true);

    // Split at the first space, so "12.5 dB" gives number "12.5" and unit "dB". A string without a
    // space is all number.
    const auto valueString = valueText ? valueText (value) : juce::String();
    if (valueString.isNotEmpty())
    {
        const int space = valueString.indexOfChar (' ');
        const auto number = space < 0 ? valueString : valueString.substring (0, space);
        const auto unit = space < 0 ? juce::String() : valueString.substring (space + 1);

        const float M = knobGeometry (renderer.style, diameter, kind).faceRadius;
        // Too-wide numbers shrink, but never below 0.55 of the start size. For M = 65 on a large
        // knob: L = 26 and Q = 84.5, so P = 120 scales L by 0.704 to about 18.3.
        float L = M * (big ? 0.4f : 0.56f);
        const float P = makeFont (f, true, L, 0.0f).getStringWidthFloat (number.toUpperCase());
        const float Q = M * (big ? 1.3f : 1.4f);
        if (P > Q && P > 0.0f)
            L *= juce::jmax (Q / P, 0.55f);

        const bool down = currentState().down;
        const auto V = disabled ? kit.kitDisabled : (down ? renderer.accent.darker (0.45f) : faceInk);
        // With a unit, the number moves higher to leave room for the unit below it.
        const float fTop = unit.isNotEmpty() ? 0.75f : 0.6f;
        list.addCentred (number, makeFont (f, true, L, 0.0f), { cx - 0.9f * M, cy - fTop * L, 1.8f * M, 1.2f * L }, V);
        if (unit.isNotEmpty())
            list.addCentred (unit, makeFont (f, true, big ? 10.0f : 8.0f, 0.16f),
                             { cx - 0.8f * M, cy + 0.45f * L, 1.6f * M, 12.0f }, V.withAlpha (0.75f));
    }

    // Added even when empty, so the layout keeps the same entries.
    const auto readout = readoutText ? readoutText (value) : juce::String();
    list.add (readout, makeFont (f, false, big ? 10.5f : 9.5f, 0.14f),
              { x0, cy + h + (big ? 6.0f : 3.0f), wide, big ? 14.0f : 12.0f }, kit.kitTextDim,
              juce::Justification::centred, true);

    if (lowCaption.isNotEmpty() || highCaption.isNotEmpty())
    {
        const auto font = makeFont (f, false, big ? 9.5f : 8.5f, 0.1f);
        const float j = 0.7f * h + 6.0f;
        const float y = cy + 0.86f * h - 6.0f;
        list.add (lowCaption, font, { cx - j - 56.0f, y, 56.0f, 12.0f }, kit.kitTextDim,
                  juce::Justification::centredRight, true);
        list.add (highCaption, font, { cx + j, y, 56.0f, 12.0f }, kit.kitTextDim, juce::Justification::centredLeft, true);
    }
    return list;
}

void Knob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    repaint();
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // A right press never reaches the Slider, so it cannot change the value. Drag and up check the
    // same flag.
    rightPress = e.mods.isRightButtonDown();
    if (rightPress)
    {
        if (onRightClick)
            onRightClick (e);
        return;
    }
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! rightPress)
        juce::Slider::mouseDrag (e);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (! rightPress)
        juce::Slider::mouseUp (e);
    // Cleared only after the up event has been skipped, so the whole right-button gesture stays
    // suppressed.
    rightPress = false;
    repaint();
}

bool Knob::hitTest (int x, int y)
{
    // Only the face circle plus 4 units responds. Clicks on the label and readout areas outside it
    // do not hit the knob.
    return centre.getDistanceFrom ({ (float) x, (float) y }) <= diameter / 2.0f + 4.0f;
}

// Repaints to show or hide the focus ring.
void Knob::focusGained (FocusChangeType)
{
    repaint();
}

void Knob::focusLost (FocusChangeType)
{
    repaint();
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const bool arrow = key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey
                       || key == juce::KeyPress::upKey || key == juce::KeyPress::downKey;
    // Modified arrows, other keys and disabled knobs get the Slider's default handling.
    if (! arrow || key.getModifiers().isAnyModifierKeyDown() || ! isEnabled())
        return juce::Slider::keyPressed (key);

    // At the end of the range the key changes nothing, so no gesture (and no undo step).
    const bool up = key == juce::KeyPress::rightKey || key == juce::KeyPress::upKey;
    if (up ? getValue() >= getMaximum() : getValue() <= getMinimum())
        return true;

    // Brackets the step in a begin/end drag notification, so listeners see one gesture per key
    // press.
    juce::Slider::ScopedDragNotification gesture (*this);
    return juce::Slider::keyPressed (key);
}
} // namespace veskkit
