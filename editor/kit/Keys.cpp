/*
 * Draws the editor's small controls and handles their mouse and key input: line glyphs laid out on
 * an 18-unit grid, the dark header keys, the engage lamp, the preset field, and a kit of light
 * keys and segmented choice bars. The vesk classes paint with vesk::palette() colours, while Key
 * and Segmented hand their state to the veskkit free functions drawKeyFace and drawSegmented,
 * which share drawKeyBody and drawKeyLabel. Each control holds its fonts as a pointer that may be
 * null, and fontsOrNone puts a default FontPair in its place. FootKey, EngageKey and ChoiceKeys
 * send a right press to onRightClick instead of pressing or selecting.
 */
#include "editor/kit/Keys.h"
#include "editor/kit/PhysicalScale.h"

#include <cmath>

namespace vesk
{
namespace
{
// Curved joints and rounded ends keep the short glyph strokes smooth; callers pass a width already
// scaled to the glyph's unit.
const juce::PathStrokeType glyphStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Inset by half a pixel so a 1-pixel outline falls on pixel centres; the size is clamped at zero,
// so a component under 1 pixel gives an empty rectangle rather than a negative one.
juce::Rectangle<float> keyRect (const juce::Component& c)
{
    return { 0.5f, 0.5f, juce::jmax ((float) c.getWidth() - 1.0f, 0.0f), juce::jmax ((float) c.getHeight() - 1.0f, 0.0f) };
}

// The static stands in for a null pointer and lasts for the whole program, so the returned
// reference stays valid.
const FontPair& fontsOrNone (const FontPair* fonts)
{
    static const FontPair none;
    return fonts != nullptr ? *fonts : none;
}
} // namespace

void drawGlyph (juce::Graphics& g, int glyph, juce::Rectangle<float> area, juce::Colour colour)
{
    // Any id outside menuGlyph..powerGlyph draws nothing, so the glyph ids must stay consecutive
    // in that range.
    if (glyph < menuGlyph || glyph > powerGlyph)
        return;

    // d is one unit of an 18-unit square fitted to the shorter side, so coordinates from -9 to 9
    // stay inside the area; an 18 by 18 area gives d = 1, and a 36 by 27 area gives d = 1.5.
    const float d = juce::jmin (area.getWidth(), area.getHeight()) / 18.0f;
    const auto c = area.getCentre();
    auto pt = [&] (float x, float y) { return juce::Point<float> (c.x + x * d, c.y + y * d); };
    // Each call starts its own subpath, so several shapes share one path without being joined;
    // closed links the last point back to the first.
    auto polyline = [&] (juce::Path& p, std::initializer_list<juce::Point<float>> points, bool closed = false) {
        bool first = true;
        for (auto q : points)
        {
            const auto at = pt (q.x, q.y);
            if (first)
                p.startNewSubPath (at);
            else
                p.lineTo (at);
            first = false;
        }
        if (closed)
            p.closeSubPath();
    };

    g.setColour (colour);
    const auto stroke = glyphStroke (1.6f * d);
    juce::Path p;

    switch (glyph)
    {
        case menuGlyph:
            // Three bars at y -5, 0 and 5, each running from -7 to 7.
            for (float k : { -5.0f, 0.0f, 5.0f })
                polyline (p, { { -7.0f, k }, { 7.0f, k } });
            g.strokePath (p, stroke);
            break;
        case saveGlyph:
            // Disk outline with its top-right corner cut, then the shutter at the top and the
            // label at the bottom as open subpaths.
            polyline (p, { { -7.0f, -7.0f }, { 4.0f, -7.0f }, { 7.0f, -4.0f }, { 7.0f, 7.0f }, { -7.0f, 7.0f } }, true);
            polyline (p, { { -4.0f, -7.0f }, { -4.0f, -3.0f }, { 3.0f, -3.0f }, { 3.0f, -7.0f } });
            polyline (p, { { -4.0f, 7.0f }, { -4.0f, 2.0f }, { 4.0f, 2.0f }, { 4.0f, 7.0f } });
            g.strokePath (p, stroke);
            break;
        case previousGlyph:
            polyline (p, { { 2.5f, -6.0f }, { -3.0f, 0.0f }, { 2.5f, 6.0f } });
            g.strokePath (p, stroke);
            break;
        case nextGlyph:
            polyline (p, { { -2.5f, -6.0f }, { 3.0f, 0.0f }, { -2.5f, 6.0f } });
            g.strokePath (p, stroke);
            break;
        case undoGlyph:
        case redoGlyph:
        {
            // side flips the sign of both arc angles and of the arrowhead's x, so redo is the
            // horizontal mirror of undo.
            const float side = glyph == undoGlyph ? 1.0f : -1.0f;
            const auto centre = pt (0.0f, 0.5f);
            p.addCentredArc (centre.x, centre.y, 6.5f * d, 6.5f * d, 0.0f, side * -1.9477875f, side * 2.6703539f, true);
            polyline (p, { { -6.0f * side, -7.6f }, { -6.0f * side, -3.6f }, { -2.0f * side, -3.0f } });
            g.strokePath (p, stroke);
            break;
        }
        case settingsGlyph:
        {
            // Eight teeth, one every pi/4: each is a rounded rectangle 4.8 to 8.2 units above the
            // origin, rotated and then moved to the centre, so it overlaps the 5.5-unit rim. Teeth
            // are filled, while the rim and hub are stroked.
            for (int i = 0; i < 8; ++i)
            {
                juce::Path tooth;
                tooth.addRoundedRectangle (-1.6f * d, -8.2f * d, 3.2f * d, 3.4f * d, 0.8f * d);
                tooth.applyTransform (juce::AffineTransform::rotation ((float) i * juce::MathConstants<float>::pi / 4.0f)
                                          .translated (c.x, c.y));
                g.fillPath (tooth);
            }
            p.addEllipse (c.x - 5.5f * d, c.y - 5.5f * d, 11.0f * d, 11.0f * d);
            p.addEllipse (c.x - 2.2f * d, c.y - 2.2f * d, 4.4f * d, 4.4f * d);
            g.strokePath (p, stroke);
            break;
        }
        case helpGlyph:
        {
            // A circle of radius 8 leaves room inside the 18-unit square for half the stroke.
            p.addEllipse (c.x - 8.0f * d, c.y - 8.0f * d, 16.0f * d, 16.0f * d);
            const auto hook = pt (0.0f, -2.0f);
            // JUCE measures the angles clockwise from 12 o'clock, so the hook runs from the left
            // side of a circle around (0, -2), over the top to the lower right, and lineTo then
            // drops it to (0, 2).
            p.addCentredArc (hook.x, hook.y, 2.8f * d, 2.8f * d, 0.0f, -juce::MathConstants<float>::halfPi,
                             0.75f * juce::MathConstants<float>::pi, true);
            p.lineTo (pt (0.0f, 2.0f));
            g.strokePath (p, stroke);
            const auto dot = pt (0.0f, 5.0f);
            // The dot is filled, not stroked, so it stays round at any stroke width.
            g.fillEllipse (dot.x - 1.1f * d, dot.y - 1.1f * d, 2.2f * d, 2.2f * d);
            break;
        }
        case powerGlyph:
        {
            const auto centre = pt (0.0f, 0.8f);
            // 5.592035 is 2 pi minus 0.69115, so the gap in the ring is symmetric about 12
            // o'clock, and the vertical bar runs through it.
            p.addCentredArc (centre.x, centre.y, 6.5f * d, 6.5f * d, 0.0f, 0.69115f, 5.592035f, true);
            polyline (p, { { 0.0f, -7.5f }, { 0.0f, -0.5f } });
            g.strokePath (p, glyphStroke (1.9f * d));
            break;
        }
        default:
            break;
    }
}

//==============================================================================
DarkKey::DarkKey (const FontPair* f, const juce::String& name, int g, const juce::String& t)
    : juce::Button (name), fonts (f), glyph (g), text (t)
{
    // Without keyboard focus, clicking the key leaves focus where it was.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle (name);
    setWantsKeyboardFocus (false);
}

TextRunList DarkKey::buildTextRuns (juce::Colour ink) const
{
    TextRunList list;
    list.add (text, makeFont (fontsOrNone (fonts), true, 12.0f, 0.06f), getLocalBounds().toFloat(), ink,
              juce::Justification::centred, false);
    return list;
}

void DarkKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& pal = vesk::palette();
    const auto R = keyRect (*this);
    const bool disabled = ! isEnabled();

    // Priority runs from active over hover; a press darkens whichever fill applies; disabled
    // replaces all of them, including active. An active key keeps dark ink and has no outline.
    auto fill = active ? pal.textBright : (highlighted ? pal.surfaceHover : pal.surface);
    if (down)
        fill = fill.darker (0.15f);
    if (disabled)
        fill = pal.surface.withAlpha (0.6f);
    g.setColour (fill);
    g.fillRoundedRectangle (R, 6.0f);

    juce::Colour ink = pal.inkDark;
    if (! active)
    {
        g.setColour (pal.edge);
        g.drawRoundedRectangle (R, 6.0f, 1.0f);
        ink = disabled ? pal.textBright.withAlpha (0.35f) : pal.textBright;
    }

    // The glyph always sits in an 18-pixel square centred on the key, whatever the key's size.
    if (glyph != noGlyph)
        drawGlyph (g, glyph, { R.getX() + (R.getWidth() - 18.0f) / 2.0f, R.getY() + (R.getHeight() - 18.0f) / 2.0f, 18.0f, 18.0f },
                   ink);

    buildTextRuns (ink).drawPlain (g);
}

//==============================================================================
EngageKey::EngageKey (const FontPair* f) : juce::Button ("Engage"), fonts (f)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("Engage");
    setWantsKeyboardFocus (false);
}

TextRunList EngageKey::buildTextRuns() const
{
    TextRunList list;
    // The text fills all but the right 50 pixels, which the lamp takes, and is right-aligned so it
    // ends beside the lamp.
    list.add ("ENGAGE", makeFont (fontsOrNone (fonts), true, 11.0f, 0.16f),
              { 0.0f, 0.0f, (float) getWidth() - 50.0f, (float) getHeight() }, vesk::palette().textBright,
              juce::Justification::centredRight, false);
    return list;
}

void EngageKey::mouseDown (const juce::MouseEvent& e)
{
    // A right press never reaches Button::mouseDown, so it neither presses nor clicks the key.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick (e);
        return;
    }
    juce::Button::mouseDown (e);
}

bool EngageKey::hitTest (int x, int y)
{
    // Only a box around the lamp responds: x from W-40 to W+2, and y within 21 of the middle. With
    // W = 120 and H = 60 that is x 80..121 and y 9..51, so the ENGAGE text cannot be clicked.
    const float W = (float) getWidth(), H = (float) getHeight();
    const float fx = (float) x, fy = (float) y;
    return fx >= W - 40.0f && fy >= H / 2.0f - 21.0f && fx < W + 2.0f && fy < H / 2.0f + 21.0f;
}

void EngageKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& pal = vesk::palette();
    const float W = (float) getWidth(), H = (float) getHeight();
    // A 34-pixel circle 2 pixels from the right edge and centred vertically; the hit box above
    // extends about 4 pixels beyond it.
    const juce::Rectangle<float> L (W - 36.0f, H / 2.0f - 17.0f, 34.0f, 34.0f);

    juce::Colour glyphColour;
    if (lit)
    {
        g.setColour (down ? pal.textBright.darker (0.15f) : pal.textBright);
        g.fillEllipse (L);
        glyphColour = pal.inkDark;
    }
    else
    {
        g.setColour (highlighted ? pal.surfaceHover : pal.surface);
        g.fillEllipse (L);
        g.setColour (pal.edge.brighter (0.3f));
        // Drawn at a half-pixel inset with a 33-pixel size, so the 1-pixel ring stays inside the
        // 34-pixel fill.
        g.drawEllipse (L.getX() + 0.5f, L.getY() + 0.5f, 33.0f, 33.0f, 1.0f);
        glyphColour = pal.textDim;
    }

    // 8 is (34 - 18) / 2, which centres the 18-pixel glyph in the lamp.
    drawGlyph (g, powerGlyph, { L.getX() + 8.0f, L.getY() + 8.0f, 18.0f, 18.0f }, glyphColour);
    buildTextRuns().drawPlain (g);
}

//==============================================================================
PresetField::PresetField (const FontPair* f) : juce::Button ("Preset"), fonts (f)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("Preset");
    setWantsKeyboardFocus (false);
}

TextRunList PresetField::buildTextRuns() const
{
    TextRunList list;
    const auto& pal = vesk::palette();
    const auto& f = fontsOrNone (fonts);
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto badgeFont = makeFont (f, true, 9.0f, 0.18f);
    // The badge box is the measured width plus 4, at the right with 12 pixels of padding. The name
    // starts at 12 and ends 26 pixels before the badge. With W = 200 and b = 30, the badge sits at
    // 154 with width 34, and the name spans 12..140.
    const float b = badgeFont.getStringWidthFloat (badge.toUpperCase());
    list.add (presetName, makeFont (f, true, 13.0f, 0.06f), { 12.0f, 0.0f, juce::jmax (W - 12.0f - (b + 4.0f) - 26.0f, 0.0f), H },
              pal.textBright, juce::Justification::centredLeft, false);
    list.add (badge, badgeFont, { W - 12.0f - (b + 4.0f), 0.0f, b + 4.0f, H }, pal.textDim,
              juce::Justification::centredRight, false);
    return list;
}

void PresetField::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& pal = vesk::palette();
    const auto R = keyRect (*this);
    g.setColour (down ? pal.surface.darker (0.15f) : (highlighted ? pal.surfaceHover : pal.surface));
    g.fillRoundedRectangle (R, 6.0f);
    g.setColour (pal.edge);
    g.drawRoundedRectangle (R, 6.0f, 1.0f);

    for (const auto& run : buildTextRuns().runs)
    {
        g.setColour (run.colour);
        g.setFont (run.font);
        // One line, squeezed down to 80% of its width before drawFittedText shortens it with an
        // ellipsis.
        g.drawFittedText (run.text, run.area.toNearestInt(), juce::Justification (run.justification), 1, 0.8f);
    }
}
} // namespace vesk

//==============================================================================
namespace veskkit
{
namespace
{
juce::Colour inkOn (juce::Colour accent)
{
    // Dark ink goes on accents brighter than 0.62 perceived brightness, and white ink on darker
    // ones.
    return accent.getPerceivedBrightness() > 0.62f ? juce::Colour (0xff15171b) : juce::Colours::white;
}

const FontPair& fontsOrNone (const FontPair* fonts)
{
    static const FontPair none;
    return fonts != nullptr ? *fonts : none;
}

juce::Rectangle<float> outlineRect (float x, float y, float w, float h)
{
    // Half-pixel inset so a 1-pixel stroke lies inside the box; negative sizes clamp to zero.
    return { x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) };
}
} // namespace

void drawKeyBody (juce::Graphics& g, int /*style*/, juce::Rectangle<float> area, bool on, KeyState state, juce::Colour accent)
{
    // The corner radius is 30% of the height, capped at 7: h = 20 gives 6, and h = 30 gives 7.
    const float r = juce::jmin (0.3f * area.getHeight(), 7.0f);
    const float s = physicalScale (g);
    // Snaps to the physical pixel grid: with s = 2, 10.3 becomes round(20.6) / 2 = 10.5.
    auto snap = [s] (float v) { return (float) juce::roundToInt (v * s) / s; };
    const float x = snap (area.getX()), w = snap (area.getWidth()), h = snap (area.getHeight());
    float y = snap (area.getY());
    // A pressed key is drawn half a unit lower, shadow included.
    if (state.down)
        y += 0.5f;
    // J scales every alpha, so a disabled key is drawn at 45%.
    const float J = state.disabled ? 0.45f : 1.0f;
    auto times = [J] (juce::Colour c) { return c.withMultipliedAlpha (J); };

    g.setColour (juce::Colours::black.withAlpha (0.35f * J));
    // A shadow one unit lower, extending half a unit past each side.
    g.fillRoundedRectangle (x - 0.5f, y + 1.0f, juce::jmax (w + 1.0f, 0.0f), juce::jmax (h + 1.0f, 0.0f), r);

    if (on)
    {
        // A lit key gets an accent halo 2.5 units beyond every edge, drawn before the body so the
        // body covers its middle.
        g.setColour (accent.withAlpha (0.3f * J));
        g.fillRoundedRectangle (x - 2.5f, y - 2.5f, w + 5.0f, h + 5.0f, r + 2.5f);
        g.setGradientFill (juce::ColourGradient (times (accent.brighter (0.15f)), x, y, times (accent.darker (0.12f)), x, y + h,
                                                 false));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (times (juce::Colour (state.highlighted ? 0xffffffff : 0xfffbfbfc)), x, y,
                                                 times (juce::Colour (state.highlighted ? 0xffe9ebef : 0xffdfe2e7)), x,
                                                 y + h, false));
    }
    g.fillRoundedRectangle (x, y, w, h, r);

    g.setColour (juce::Colours::white.withAlpha ((on ? 0.45f : 0.95f) * J));
    // The top highlight is inset by the radius, so it stops where the corners begin.
    g.drawHorizontalLine ((int) std::floor (y + 1.0f), x + r, x + w - r);

    g.setColour (on ? times (accent.darker (0.3f)) : times (juce::Colour (0xffaeb2bb)));
    g.drawRoundedRectangle (outlineRect (x, y, w, h), r, 1.0f);
}

juce::Colour keyTextColour (int /*style*/, bool on, KeyState state, juce::Colour accent)
{
    if (state.disabled)
        return juce::Colour (0xff24262c).withAlpha (0.45f);
    return on ? inkOn (accent) : juce::Colour (0xff24262c);
}

void drawKeyLabel (juce::Graphics& g, const FontPair& fonts, const juce::String& text, juce::Rectangle<float> area,
                   juce::Colour colour, float size)
{
    // Two lines at 92% size, each in a row of size2 + 2, with the pair centred on the area's
    // middle. For size 12 and an area at y 0 with height 40, the rows are 6.96..20 and 20..33.04.
    // Text after a second newline splits again inside the lower row.
    if (text.containsChar ('\n'))
    {
        const float size2 = 0.92f * size;
        const float lh = size2 + 2.0f;
        const float y1 = area.getY() + area.getHeight() / 2.0f - lh;
        drawKeyLabel (g, fonts, text.upToFirstOccurrenceOf ("\n", false, false), { area.getX(), y1, area.getWidth(), lh },
                      colour, size2);
        drawKeyLabel (g, fonts, text.fromFirstOccurrenceOf ("\n", false, false),
                      { area.getX(), y1 + lh, area.getWidth(), lh }, colour, size2);
        return;
    }

    const auto upper = text.toUpperCase();
    auto font = makeFont (fonts, true, size, 0.14f);
    const float tw = font.getStringWidthFloat (upper);
    const float avail = area.getWidth() - 8.0f;
    // Too wide for the area less 8: the font shrinks by avail / tw, but never below 72%, and
    // letter spacing narrows. For tw = 100 and avail = 80, the size becomes 0.8 times size.
    if (tw > avail && tw > 0.0f)
        font = makeFont (fonts, true, juce::jmax (avail / tw, 0.72f) * size, 0.10f);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (upper, area, juce::Justification::centred, false);
}

void drawKeyFace (juce::Graphics& g, const FontPair& fonts, int style, juce::Rectangle<float> area, const juce::String& text,
                  bool on, KeyState state, juce::Colour accent, bool led)
{
    drawKeyBody (g, style, area, on, state, accent);
    const auto ink = keyTextColour (style, on, state, accent);
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    float labelX = x, labelW = w;

    if (led)
    {
        // The lamp slot is at most 0.9h wide; the lamp is 22% of h, at least 4. With h = 30 and w
        // = 100: slot 27, lamp 6.6, centre x + 17.25. The label starts at x + 27 and is 62.5 wide
        // after losing 0.35h at the right.
        const float slot = juce::jmin (w, 0.9f * h);
        const float lamp = juce::jmax (0.22f * h, 4.0f);
        const juce::Point<float> c ((x + 0.25f * h) + juce::jmax (slot - 0.25f * h, 0.0f) / 2.0f, y + h / 2.0f);
        juce::Colour lampColour = juce::Colours::black.withAlpha (0.22f);
        if (on && ! state.disabled)
        {
            const float halo = 2.2f * lamp;
            g.setColour (accent.withAlpha (0.35f));
            g.fillEllipse (c.x - halo / 2.0f, c.y - halo / 2.0f, halo, halo);
            lampColour = inkOn (accent);
        }
        g.setColour (lampColour);
        g.fillEllipse (c.x - lamp / 2.0f, c.y - lamp / 2.0f, lamp, lamp);
        labelX = x + slot;
        labelW = (w - slot) - juce::jmin (w - slot, 0.35f * h);
    }

    // The label size is 42% of the height, clamped to 9..12.
    drawKeyLabel (g, fonts, text, { labelX, y, labelW, h }, ink, juce::jlimit (9.0f, 12.0f, 0.42f * h));
}

void drawSegmented (juce::Graphics& g, const FontPair& fonts, int /*style*/, juce::Rectangle<float> area,
                    const juce::StringArray& labels, int selected, int hovered, KeyState state, juce::Colour accent)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float J = state.disabled ? 0.45f : 1.0f;
    auto times = [J] (juce::Colour c) { return c.withMultipliedAlpha (J); };
    const float r = juce::jmin (0.3f * h, 7.0f);

    g.setGradientFill (juce::ColourGradient (times (juce::Colour (0xffe6e8ec)), x, y, times (juce::Colour (0xfff6f7f9)), x,
                                             y + h, false));
    g.fillRoundedRectangle (area, r);
    g.setColour (times (juce::Colour (0xffaeb2bb)));
    g.drawRoundedRectangle (outlineRect (x, y, w, h), r, 1.0f);

    // n is at least 1, so an empty label list avoids dividing by zero; segments share the width
    // less 2.5 on each side.
    const int n = juce::jmax (labels.size(), 1);
    const float sw = juce::jmax (w - 5.0f, 0.0f) / (float) n;
    const float sh = juce::jmax (h - 5.0f, 0.0f);
    const float r2 = juce::jmax (r - 2.5f, 2.0f);
    const float labelSize = juce::jlimit (9.0f, 11.5f, 0.4f * h);

    for (int i = 0; i < labels.size(); ++i)
    {
        const float sx = x + 2.5f + (float) i * sw, sy = y + 2.5f;
        if (i == selected)
        {
            g.setColour (juce::Colours::black.withAlpha (0.25f * J));
            g.fillRoundedRectangle (sx, sy + 1.0f, sw, sh, r2);
            g.setGradientFill (juce::ColourGradient (times (accent.brighter (0.15f)), sx, sy, times (accent.darker (0.1f)), sx,
                                                     sy + sh, false));
            g.fillRoundedRectangle (sx, sy, sw, sh, r2);
        }
        else if (i == hovered)
        {
            g.setColour (juce::Colours::white.withAlpha (0.06f));
            g.fillRoundedRectangle (sx, sy, sw, sh, r2);
        }
        else if (i > 0 && i != selected + 1)
        {
            g.setColour (juce::Colours::black.withAlpha (0.12f * J));
            g.fillRect (juce::Rectangle<float> (sx - 0.5f, sy + sh / 4.0f, 1.0f, sh / 2.0f));
        }

        juce::Colour colour (0xff3a3d45);
        if (i == selected)
            colour = state.disabled ? juce::Colour (0xff24262c).withAlpha (0.45f) : inkOn (accent);
        drawKeyLabel (g, fonts, labels[i], { sx, sy, sw, sh }, colour, labelSize);
    }
}

//==============================================================================
Key::Key (const FontPair* f, int s, juce::Colour a, bool l) : juce::Button ({}), fonts (f), style (s), accent (a), led (l)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Key::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const KeyState state { highlighted, down, ! isEnabled() };
    // Inset by half a pixel at the sides and by one at the top and bottom.
    const juce::Rectangle<float> area (0.5f, 1.0f, juce::jmax ((float) getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 2.0f, 0.0f));
    drawKeyFace (g, fontsOrNone (fonts), style, area, getButtonText(), getToggleState(), state, accent, led);
}

//==============================================================================
Segmented::Segmented (const FontPair* f, int s, const juce::StringArray& l, juce::Colour a)
    : fonts (f), style (s), labels (l), accent (a)
{
}

Segmented::~Segmented() = default;

int Segmented::segmentAt (float x) const
{
    const int n = juce::jmax (labels.size(), 1);
    // Maps x over the full component width, not the inset drawing area, and clamps, so points
    // outside reach the end segments. With width 120 and 3 labels, x = 85 gives 2.
    const int index = (int) (x / ((float) getWidth() / (float) n));
    return juce::jlimit (0, n - 1, index);
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    const int now = segmentAt (e.position.x);
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

// Leaving the control clears the hover, so no segment stays lit.
void Segmented::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void Segmented::selectAt (const juce::MouseEvent& e)
{
    // A release outside the bounds selects nothing, so dragging off cancels. Repainting and
    // onChange happen only when the index changes.
    if (! isEnabled() || ! getLocalBounds().toFloat().contains (e.position))
        return;
    const int index = segmentAt (e.position.x);
    if (index != selected)
    {
        selected = index;
        repaint();
        if (onChange)
            onChange (index);
    }
}

// Selection happens on release, not on press.
void Segmented::mouseUp (const juce::MouseEvent& e)
{
    selectAt (e);
}

void Segmented::paint (juce::Graphics& g)
{
    const KeyState state { false, false, ! isEnabled() };
    const juce::Rectangle<float> area (0.5f, 1.0f, juce::jmax ((float) getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 2.0f, 0.0f));
    drawSegmented (g, fontsOrNone (fonts), style, area, labels, selected, hovered, state, accent);
}

// Left and right move one segment, clamped at the ends. The key is still consumed at an end; other
// keys return false so they pass on.
bool Segmented::keyPressed (const juce::KeyPress& key)
{
    int step = 0;
    if (key.isKeyCode (juce::KeyPress::rightKey))
        step = 1;
    else if (key.isKeyCode (juce::KeyPress::leftKey))
        step = -1;
    else
        return false;

    const int n = juce::jmax (labels.size(), 1);
    const int index = juce::jlimit (0, n - 1, selected + step);
    if (index != selected)
    {
        selected = index;
        repaint();
        if (onChange)
            onChange (index);
    }
    return true;
}
} // namespace veskkit

//==============================================================================
namespace krvnkit
{
void FootKey::mouseDown (const juce::MouseEvent& e)
{
    // As on EngageKey, a right press goes only to onRightClick and never presses the key.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick (e);
        return;
    }
    juce::Button::mouseDown (e);
}

ChoiceKeys::ChoiceKeys (const vesk::FontPair* kitFonts, int kitStyle, const juce::String& name,
                        const juce::StringArray& segmentLabels, juce::Colour segmentAccent)
    : veskkit::Segmented (kitFonts, kitStyle, segmentLabels, segmentAccent)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    setName (name);
    setTitle (name);
}

void ChoiceKeys::mouseDown (const juce::MouseEvent& e)
{
    // Remembering the right press lets the matching mouseUp skip the selection.
    rightPress = e.mods.isRightButtonDown();
    if (rightPress && onRightClick)
        onRightClick (e);
}

void ChoiceKeys::mouseUp (const juce::MouseEvent& e)
{
    if (! rightPress && isEnabled())
        selectAt (e);
    rightPress = false;
}

juce::String ChoiceKeys::getTooltip()
{
    // The tooltip is the one for the segment under the mouse; if keyTooltips has no entry for it,
    // the plain tooltip is used.
    const int index = segmentAt ((float) getMouseXYRelative().x);
    if (juce::isPositiveAndBelow (index, keyTooltips.size()))
        return keyTooltips[index];
    return juce::SettableTooltipClient::getTooltip();
}
} // namespace krvnkit
