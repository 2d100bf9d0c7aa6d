/*
 * Places a Knob by its design-space centre and diameter and adds a small variant that paints its
 * own label and value around the dial. The constructor sizes the component from the knob kind and
 * turns the design centre into a local one; for the non-small kinds it hands centre and diameter
 * to the base class so Knob::paint draws them, while small knobs paint through renderer and
 * layoutSmallTexts. When an UndoHistory is set, wheel steps close together in time are folded into
 * one undo step.
 */
#include "editor/kit/RoomKnob.h"

#include "processor/UndoHistory.h"

namespace krvnkit
{
namespace
{
juce::Rectangle<int> roomBounds (int kind, juce::Point<float> c, float d)
{
    juce::Rectangle<float> r;
    // Bounds around the dial with room for texts: a large knob with d = 100 centred at (200, 300)
    // gets x 110, y 222, 180 wide and 174 tall.
    if (kind == veskkit::largeKnob)
        r = { c.x - d / 2.0f - 40.0f, c.y - (d / 2.0f + 28.0f), d + 80.0f, d + 74.0f };
    else if (kind == veskkit::mediumKnob)
        r = { c.x - d / 2.0f - 40.0f, c.y - (d / 2.0f + 23.0f), d + 80.0f, d + 45.0f };
    else
        r = { c.x - (d + 40.0f) / 2.0f, c.y - (d / 2.0f + 16.0f), d + 40.0f, d + 33.0f };
    return r.getSmallestIntegerContainer();
}
} // namespace

RoomKnob::RoomKnob (const vesk::FontPair* kitFonts, int style, int knobKind, const juce::String& name,
                    juce::Colour accent, juce::Point<float> designCentre, float d)
    : veskkit::Knob (kitFonts, style, knobKind, name, accent)
{
    roomLabel = name;
    roomKind = knobKind;
    roomDiameter = d;
    roomFonts = kitFonts;

    const auto bounds = roomBounds (knobKind, designCentre, d);
    setBounds (bounds);
    // The centre relative to the rounded bounds, so the dial still sits at its design position
    // after the bounds are rounded to integers.
    roomCentre = designCentre - bounds.getPosition().toFloat();
    // Small knobs leave the base Knob's diameter and centre as they were; their paint below uses
    // roomCentre and roomDiameter instead.
    if (knobKind != veskkit::smallKnob)
    {
        diameter = d;
        centre = roomCentre;
    }
}

veskkit::KnobState RoomKnob::stateFlags() const
{
    // Makes the protected currentState readable from outside, including any override of it.
    return currentState();
}

vesk::TextRunList RoomKnob::layoutSmallTexts()
{
    vesk::TextRunList list;
    const auto& pal = vesk::palette();
    const vesk::FontPair noFonts;
    const auto& f = roomFonts != nullptr ? *roomFonts : noFonts;
    const float cx = roomCentre.x, cy = roomCentre.y, h = roomDiameter / 2.0f;
    list.add (roomLabel, vesk::makeFont (f, true, 11.0f, 0.16f), { cx - 40.0f, cy - h - 15.0f, 80.0f, 14.0f },
              isEnabled() ? pal.textBright : pal.textDim, juce::Justification::centred, false);
    // Without a valueText callback the value line is empty.
    const auto value = valueText ? valueText (getValue()) : juce::String();
    list.add (value, vesk::makeFont (f, false, 10.0f, 0.1f), { cx - 40.0f, cy + h + 3.0f, 80.0f, 13.0f }, pal.textDim,
              juce::Justification::centred, false);
    return list;
}

void RoomKnob::paint (juce::Graphics& g)
{
    if (roomKind != veskkit::smallKnob)
    {
        veskkit::Knob::paint (g);
        return;
    }
    // Small knobs draw the dial from roomCentre and roomDiameter and their own label and value,
    // with shadows.
    renderer.paint (g, roomCentre, roomDiameter, (float) valueToProportionOfLength (getValue()), currentState());
    layoutSmallTexts().drawWithShadows (g);
}

bool RoomKnob::hitTest (int x, int y)
{
    // Only a disc 4 pixels larger in radius than the dial takes the mouse, so clicks on the label
    // area pass through.
    return roomCentre.getDistanceFrom ({ (float) x, (float) y }) <= roomDiameter / 2.0f + 4.0f;
}

void RoomKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const double t = juce::Time::getMillisecondCounterHiRes();
    // The gap is measured from the previous wheel step, not the first, so a steady scroll keeps
    // extending one burst; a step after a pause of 650 ms or more records normally. lastWheelMs
    // starts far in the past, so the first step always records.
    if (undoHistory != nullptr && t - lastWheelMs < wheelBurstMs)
    {
        // A step inside a burst joins the undo step that the burst's first step made.
        krvn::UndoHistory::ScopedSuppress suppress (*undoHistory);
        juce::Slider::mouseWheelMove (e, wheel);
    }
    else
    {
        juce::Slider::mouseWheelMove (e, wheel);
    }
    lastWheelMs = t;
}

void RoomKnob::valueChanged()
{
    // Repaints on every value change, whatever moved the value.
    repaint();
}
} // namespace krvnkit
