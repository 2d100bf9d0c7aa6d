/*
 * Tests the room knob across several areas. These are its size geometry for three kinds, its
 * placement from the face layout, the drawing of its value arc, disabled look and state rings at
 * each scale, the texts it lays out, its cached face image, and mouse, wheel and key input
 * reaching the host as parameter gestures. The attached fixture builds a real processor and binds
 * the knob to a parameter through a slider attachment. It also points the knob at the processor's
 * undo history and logs what the parameter reports, so input tests read both the gesture shape and
 * the undo stack size. Pixel checks sample points computed from the knob's own geometry.
 */
#include "KitTestSupport.h"

#include "editor/FacePlaces.h"
#include "editor/Palette.h"
#include "editor/kit/RoomKnob.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kittest::at;
using kittest::isAccentLike;
using kittest::render;

using kittest::noFonts;

// A knob where the editor puts it, by its row of the face layout, labelled with the name.
krvnkit::RoomKnob placed (const vesk::face::Knob& place, const juce::String& name)
{
    // The knob takes its kind, centre and diameter from the face row, so its bounds and centre are
    // the ones the editor uses.
    return krvnkit::RoomKnob (&noFonts, veskkit::editorStyle, place.kind, name, vesk::palette().accent, vesk::face::centre (place),
                              place.diameter);
}

// A knob as the editor makes it: DRIVE's size and place, attached to the real parameter.
struct AttachedKnob
{
    // Members initialise in declaration order: processor, then knob, then the attachment that
    // needs both, then the log on the same parameter. Reordering the fields would hand the
    // attachment an unbuilt processor or knob.
    explicit AttachedKnob (const char* id = "drive", const vesk::face::Knob& place = vesk::face::drive)
        : knob (&noFonts, veskkit::editorStyle, place.kind, id, vesk::palette().accent, vesk::face::centre (place), place.diameter),
          attachment (*processor.apvts.getParameter (id), knob),
          log (*processor.apvts.getParameter (id))
    {
        // The knob records its edits into the processor's history, whose undoStack the input tests
        // count.
        knob.undoHistory = &processor.undoHistory;
        // Value text in the percent form the editor shows.
        knob.valueText = [] (double v) { return percentText ((float) v); };
    }

    // roomCentre is in the knob's own coordinates, so events built from it land on the knob's
    // circle.
    juce::Point<float> centre() const { return knob.roomCentre; }

    KRVNProcessor processor;
    krvnkit::RoomKnob knob;
    juce::SliderParameterAttachment attachment;
    kittest::GestureLog log;
};

// Maps a proportion of the range to a point on the value arc. The angle runs linearly from
// startAngle to endAngle, measured clockwise from straight up, so sin gives x and −cos gives y at
// arcRadius from the centre.
juce::Point<float> onArc (const krvnkit::RoomKnob& knob, float proportion)
{
    const auto g = veskkit::knobGeometry (veskkit::editorStyle, knob.roomDiameter, knob.roomKind);
    const float a = knob.renderer.startAngle + proportion * (knob.renderer.endAngle - knob.renderer.startAngle);
    return knob.roomCentre + juce::Point<float> (std::sin (a), -std::cos (a)) * g.arcRadius;
}
} // namespace

// Each row gives a diameter, a kind index and the expected widths and radii, e.g. track 3.75, halo
// 7.5 and shadow 15 for the 150-unit knob. The 22-unit knob has no halo. Arc width equals track
// width in every case.
TEST (KnobGeometry, EditorKnobSizes)
{
    struct Case
    {
        float d;
        int kind;
        float w, halo, arc, face, pointer, shadow;
    };
    const Case cases[] = { { 150, 0, 3.75f, 7.5f, 70.3125f, 60.9375f, 2.8125f, 15.0f },
                           { 56, 1, 2.0f, 4.0f, 25.95f, 21.646f, 1.5f, 5.6f },
                           { 22, 2, 2.0f, 0.0f, 9.5f, 6.5f, 1.5f, 3.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.d);
        const auto g = veskkit::knobGeometry (veskkit::editorStyle, c.d, c.kind);
        EXPECT_NEAR (g.trackWidth, c.w, 1e-4);
        EXPECT_EQ (g.arcWidth, g.trackWidth);
        EXPECT_NEAR (g.haloWidth, c.halo, 1e-4);
        EXPECT_NEAR (g.arcRadius, c.arc, 1e-3);
        EXPECT_NEAR (g.faceRadius, c.face, 1e-3);
        EXPECT_NEAR (g.pointerWidth, c.pointer, 1e-4);
        EXPECT_NEAR (g.shadowExtent, c.shadow, 1e-4);
    }
}

// The bounds are larger than the diameter, e.g. 230 by 224 for the 150-unit DRIVE knob. roomCentre
// plus the bounds' position lands back on the face centre.
TEST (KnobGeometry, BoundsFollowCentreAndSize)
{
    struct Case
    {
        const vesk::face::Knob& place;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = { { vesk::face::drive, { 53, 215, 230, 224 } },
                           { vesk::face::body, { 100, 433, 136, 101 } },
                           { vesk::face::mix, { 147, 545, 62, 55 } } };
    for (const auto& c : cases)
    {
        auto knob = placed (c.place, "K");
        EXPECT_EQ (knob.getBounds(), c.bounds);
        EXPECT_EQ (knob.roomCentre + knob.getPosition().toFloat(), vesk::face::centre (c.place));
    }
}

// The value arc: absent at the minimum, a short stroke from seven-thirty just above it,
// and reaching the value's angle, at every scale and for all three sizes.
TEST (KnobDrawing, ArcShowsTheValue)
{
    // Each size is drawn at each scale with three values. At 0 there is no accent at the arc's
    // start; at 0.02 there is accent at 0.01 but not at the halfway point; 0.6 reaches 0.5 but not
    // 0.75.
    for (const auto& place : { vesk::face::drive, vesk::face::body, vesk::face::mix })
        for (float scale : kittest::scales)
        {
            SCOPED_TRACE (juce::String (place.kind) + " at " + juce::String (scale));
            auto knob = placed (place, "K");
            // With a range of 0 to 1, the value equals the proportion that onArc takes.
            knob.setRange (0.0, 1.0);

            knob.setValue (0.0);
            auto image = render (knob, scale);
            EXPECT_FALSE (isAccentLike (at (image, scale, onArc (knob, 0.0f).x, onArc (knob, 0.0f).y)));

            knob.setValue (0.02);
            image = render (knob, scale);
            EXPECT_TRUE (isAccentLike (at (image, scale, onArc (knob, 0.01f).x, onArc (knob, 0.01f).y)));
            EXPECT_FALSE (isAccentLike (at (image, scale, onArc (knob, 0.5f).x, onArc (knob, 0.5f).y)));

            knob.setValue (0.6);
            image = render (knob, scale);
            EXPECT_TRUE (isAccentLike (at (image, scale, onArc (knob, 0.5f).x, onArc (knob, 0.5f).y)));
            EXPECT_FALSE (isAccentLike (at (image, scale, onArc (knob, 0.75f).x, onArc (knob, 0.75f).y)));
        }
}

TEST (KnobDrawing, DisabledKnobIsDimAndGrey)
{
    for (float scale : kittest::scales)
    {
        auto knob = placed (vesk::face::drive, "Drive");
        knob.setRange (0.0, 1.0);
        knob.setValue (0.6);
        // A point 20 units left of the centre and 30 below lies on the face. Disabling must drop
        // it below 0.5 brightness and grey the arc below 0.2 saturation.
        const auto face = knob.roomCentre + juce::Point<float> (-20.0f, 30.0f);
        const auto arc = onArc (knob, 0.5f);

        const auto enabled = render (knob, scale);
        knob.setEnabled (false);
        const auto disabled = render (knob, scale);

        EXPECT_GT (at (enabled, scale, face.x, face.y).getBrightness(), 0.75f);
        EXPECT_LT (at (disabled, scale, face.x, face.y).getBrightness(), 0.5f);
        EXPECT_FALSE (isAccentLike (at (disabled, scale, arc.x, arc.y)));
        EXPECT_LT (at (disabled, scale, arc.x, arc.y).getSaturation(), 0.2f);
    }
}

// "40 %" shows the number in the face with the unit below it; text without a space is
// centred; a very wide number shrinks, but not below 55 %.
TEST (KnobTexts, ValueTextSplitsAndFits)
{
    auto knob = placed (vesk::face::drive, "Drive");
    knob.setRange (0.0, 1.0);
    // M is the large face's radius; the value text sizes below are multiples of 0.4·M.
    const float M = veskkit::knobGeometry (veskkit::editorStyle, 150, 0).faceRadius;
    const auto c = knob.roomCentre;

    knob.valueText = [] (double) { return juce::String ("40 %"); };
    // A value with a space splits into number and unit runs after the label, and the number's top
    // sits 0.75·0.4·M above the centre.
    auto runs = knob.layoutTexts().runs;
    ASSERT_EQ (runs.size(), 3u);
    EXPECT_EQ (runs[0].text, "DRIVE");
    EXPECT_EQ (runs[1].text, "40");
    EXPECT_EQ (runs[2].text, "%");
    EXPECT_NEAR (runs[1].area.getY(), c.y - 0.75f * 0.4f * M, 1e-3);
    knob.readoutText = [] (double) { return juce::String ("Crunch"); };
    knob.lowCaption = "0";
    knob.highCaption = "100";
    // A readout and two captions add three runs, six in all. The readout comes fourth,
    // upper-cased, and the unit stays below the number.
    runs = knob.layoutTexts().runs;
    ASSERT_EQ (runs.size(), 6u);
    EXPECT_EQ (runs[2].text, "%");
    EXPECT_GT (runs[2].area.getY(), runs[1].area.getY());
    EXPECT_EQ (runs[3].text, "CRUNCH");

    knob.valueText = [] (double) { return juce::String ("7"); };
    runs = knob.layoutTexts().runs;
    // Text without a space is one run with its top 0.6·0.4·M above the centre and a height of
    // 1.2·0.4·M, so its middle falls on the centre.
    EXPECT_NEAR (runs[1].area.getY(), c.y - 0.6f * 0.4f * M, 1e-3);
    EXPECT_NEAR (runs[1].area.getHeight(), 1.2f * 0.4f * M, 1e-3);

    knob.valueText = [] (double) { return juce::String ("WWWWWWWWWWWWWWWW"); };
    runs = knob.layoutTexts().runs;
    // Sixteen wide characters would need more shrinking, but the height stops at 0.55 of the
    // normal 0.4·M.
    EXPECT_NEAR (runs[1].font.getHeight(), 0.55f * 0.4f * M, 1e-3);

    // The editor's widest value still fits the face.
    knob.valueText = [] (double) { return juce::String ("100 %"); };
    runs = knob.layoutTexts().runs;
    EXPECT_LE (runs[1].font.getStringWidthFloat (runs[1].text), runs[1].area.getWidth());
}

TEST (KnobTexts, SmallKnobLabelsItself)
{
    auto knob = placed (vesk::face::mix, "Mix");
    knob.valueText = [] (double v) { return percentText ((float) v); };
    knob.setRange (0.0, 1.0);
    knob.setValue (1.0);
    // A small knob lays out its own label and value as two runs, the label without shadow. Each
    // run must be no wider than the knob's bounds.
    const auto runs = knob.layoutSmallTexts().runs;
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].text, "MIX");
    EXPECT_EQ (runs[1].text, "100 %");
    EXPECT_FALSE (runs[0].shadowed);
    for (const auto& run : runs)
        EXPECT_LE (run.font.getStringWidthFloat (run.text), (float) knob.getWidth());

    for (float scale : kittest::scales)
    {
        // Ink inside each run's area at every scale shows that both runs are actually painted.
        const auto image = render (knob, scale);
        EXPECT_GT (kittest::inkPixels (image, scale, runs[0].area), 0);
        EXPECT_GT (kittest::inkPixels (image, scale, runs[1].area), 0);
    }
}

// The face is rendered once per physical scale: repaints at the same scale, or one
// that moved by no more than 0.001, reuse it.
TEST (KnobDrawing, FaceImageFollowsThePhysicalScale)
{
    auto knob = placed (vesk::face::drive, "Drive");
    // paintAt returns the face image's pixel pointer. An equal pointer means the cached face was
    // reused, and a new one means it was rebuilt.
    auto paintAt = [&] (float scale) { render (knob, scale); return knob.renderer.faceImage.getPixelData(); };

    const auto* first = paintAt (1.0f);
    EXPECT_EQ (knob.renderer.faceImage.getWidth(), (int) std::ceil (knob.renderer.faceSize));
    EXPECT_EQ (paintAt (1.0f), first);
    // 1.0009 is within 0.001 of 1.0, so the cache holds. Below, 1.5015 is 0.0015 away from 1.5, so
    // the face is rebuilt.
    EXPECT_EQ (paintAt (1.0009f), first);

    const auto* second = paintAt (1.5f);
    EXPECT_NE (second, first);
    EXPECT_EQ (knob.renderer.faceImage.getWidth(), (int) std::ceil (knob.renderer.faceSize * 1.5f));
    EXPECT_NE (paintAt (1.5015f), second);

    // A scale of 0.1 still leaves cachedScale at 0.25, so the cached scale never drops below that.
    paintAt (0.1f);
    EXPECT_FLOAT_EQ (knob.renderer.cachedScale, 0.25f);
}

// Mouse and keyboard go through the slider and its attachment as host gestures.
TEST (KnobInput, DragIsOneGesture)
{
    // The same drag runs with and without Shift, two steps that go 52 units up in all. The log
    // must fold to one begin, value run and end, and the history must hold one undo step.
    for (bool shift : { false, true })
    {
        AttachedKnob k;
        const auto c = k.centre();
        const auto start = (double) k.knob.getValue();
        const auto mods = shift ? kittest::leftButton.withFlags (juce::ModifierKeys::shiftModifier) : kittest::leftButton;
        k.knob.mouseDown (kittest::mouse (k.knob, c, mods, 1, c));
        k.knob.mouseDrag (kittest::mouse (k.knob, c.translated (0, -26), mods, 1, c));
        k.knob.mouseDrag (kittest::mouse (k.knob, c.translated (0, -52), mods, 1, c));
        k.knob.mouseUp (kittest::mouse (k.knob, c.translated (0, -52), mods, 1, c));

        EXPECT_EQ (k.log.shape(), (std::vector<std::string> { "begin", "value", "end" }));
        // 260 pixels move the large knob over its whole range; Shift changes nothing.
        EXPECT_NEAR (k.knob.getValue(), start + 52.0 / 260.0, 1e-3);
        EXPECT_EQ (k.processor.undoHistory.undoStack.size(), 1u);
    }
}

TEST (KnobInput, DoubleClickReturnsToTheDefault)
{
    AttachedKnob k;
    // The knob is moved to 0.9 and the log cleared first, so only the double-click's events
    // remain. The default it returns to is 0.4.
    k.knob.setValue (0.9, juce::sendNotificationSync);
    k.log.events.clear();
    const auto c = k.centre();
    k.knob.mouseDoubleClick (kittest::mouse (k.knob, c, kittest::leftButton, 2, c));
    EXPECT_NEAR (k.knob.getValue(), 0.4, 1e-6);
    EXPECT_EQ (k.log.shape(), (std::vector<std::string> { "begin", "value", "end" }));
}

// A right press, drag and release must call onRightClick once, move nothing, report no gesture,
// and leave rightPress cleared.
TEST (KnobInput, RightPressOpensMenuAndNeverMoves)
{
    AttachedKnob k;
    int menus = 0;
    k.knob.onRightClick = [&] (const juce::MouseEvent&) { ++menus; };
    const auto c = k.centre();
    const auto before = k.knob.getValue();
    k.knob.mouseDown (kittest::mouse (k.knob, c, kittest::rightButton, 1, c));
    k.knob.mouseDrag (kittest::mouse (k.knob, c.translated (0, -80), kittest::rightButton, 1, c));
    k.knob.mouseUp (kittest::mouse (k.knob, c.translated (0, -80), kittest::rightButton, 1, c));
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (k.knob.getValue(), before);
    EXPECT_TRUE (k.log.events.empty());
    EXPECT_FALSE (k.knob.rightPress);
}

// Wheel steps less than 650 ms apart make one undo step; further apart, one each.
TEST (KnobInput, WheelBurstIsOneUndoStep)
{
    struct Case
    {
        double gapMs;
        size_t steps;
    };
    // lastWheelMs is pushed back by the gap, so the second wheel step sees 600 or 700 ms since the
    // first. The host gets two begin, value, end groups either way, and only the undo history
    // merges the close pair. Each step adds 0.015, from 0.4 to 0.43.
    for (const auto& test : { Case { 600.0, 1 }, Case { 700.0, 2 } })
    {
        SCOPED_TRACE (test.gapMs);
        AttachedKnob k;
        const auto c = k.centre();
        juce::MouseWheelDetails wheel { 0.0f, 0.1f, false, false, false };
        k.knob.mouseWheelMove (kittest::mouse (k.knob, c, {}, 0, c, 0.0), wheel);
        k.knob.lastWheelMs = juce::Time::getMillisecondCounterHiRes() - test.gapMs;
        k.knob.mouseWheelMove (kittest::mouse (k.knob, c, {}, 0, c, 10.0), wheel);

        EXPECT_EQ (k.processor.undoHistory.undoStack.size(), test.steps);
        EXPECT_EQ (k.log.shape(), (std::vector<std::string> { "begin", "value", "end", "begin", "value", "end" }));
        EXPECT_NEAR (k.knob.getValue(), 0.4 + 2 * 0.015, 1e-3);
    }
}

// One arrow press makes one begin, value, end group and one undo step. A letter key returns false
// and reports nothing.
TEST (KnobInput, ArrowKeysStepInsideAGesture)
{
    AttachedKnob k;
    const auto before = k.knob.getValue();
    EXPECT_TRUE (k.knob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_GT (k.knob.getValue(), before);
    EXPECT_EQ (k.log.shape(), (std::vector<std::string> { "begin", "value", "end" }));
    EXPECT_EQ (k.processor.undoHistory.undoStack.size(), 1u);

    k.log.events.clear();
    EXPECT_FALSE (k.knob.keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (k.log.events.empty());

    // At the end of the range an arrow is consumed without a gesture or an undo step.
    k.knob.setValue (0.0, juce::sendNotificationSync);
    k.log.events.clear();
    // The stack size is read after the move to 0, so whatever that move added is not counted
    // against the down arrow.
    const auto steps = k.processor.undoHistory.undoStack.size();
    EXPECT_TRUE (k.knob.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (k.log.events.empty());
    EXPECT_EQ (k.processor.undoHistory.undoStack.size(), steps);
}

// Diameters 150, 56 and 22 match the three kinds. A click counts on the centre and up to 3 units
// above the circle's top, but not 6 units above, where the label lies, nor in the bottom-left
// corner of the bounds.
TEST (KnobInput, OnlyTheKnobCircleTakesClicks)
{
    for (int kind : { veskkit::largeKnob, veskkit::mediumKnob, veskkit::smallKnob })
    {
        const float d = kind == veskkit::largeKnob ? 150.0f : (kind == veskkit::mediumKnob ? 56.0f : 22.0f);
        krvnkit::RoomKnob knob (&noFonts, veskkit::editorStyle, kind, "K", vesk::palette().accent, { 300, 300 }, d);
        const auto c = knob.roomCentre;
        EXPECT_TRUE (knob.hitTest ((int) c.x, (int) c.y));
        EXPECT_TRUE (knob.hitTest ((int) c.x, (int) (c.y - d / 2 - 3)));
        EXPECT_FALSE (knob.hitTest ((int) c.x, (int) (c.y - d / 2 - 6))); // the label above
        EXPECT_FALSE (knob.hitTest (1, knob.getHeight() - 2));
    }
}

// The MIDI-learn ring (amber, 2 units) and the focus ring (accent at 70 %, 1 unit)
// share one diameter; the hover ring lies on the face's edge and not on a disabled knob.
TEST (KnobDrawing, StateRings)
{
    // Forced overrides the knob's state query so a test can set hover and focus directly. Disabled
    // and learnHighlight still follow the real knob.
    struct Forced : krvnkit::RoomKnob
    {
        using krvnkit::RoomKnob::RoomKnob;
        veskkit::KnobState forced;
        veskkit::KnobState currentState() const override
        {
            auto s = forced;
            s.disabled = ! isEnabled();
            s.learnHighlight = learnHighlight;
            return s;
        }
    };
    for (float scale : kittest::scales)
    {
        const auto& drive = vesk::face::drive;
        Forced knob (&noFonts, veskkit::editorStyle, drive.kind, "Drive", vesk::palette().accent, vesk::face::centre (drive), drive.diameter);
        knob.setRange (0.0, 1.0);
        const auto g = veskkit::knobGeometry (veskkit::editorStyle, 150, 0);
        // The ring lies 2.5 units outside the arc's outer edge: for the large knob, 3.75 / 2 +
        // 70.3125 + 2.5 = 74.6875 units below the centre.
        const float ring = g.arcWidth / 2.0f + g.arcRadius + 2.5f;
        const auto c = knob.roomCentre;
        const juce::Point<float> onRing (c.x, c.y + ring), onFaceEdge (c.x, c.y + g.faceRadius);

        auto plain = render (knob, scale);
        EXPECT_LT (at (plain, scale, onRing.x, onRing.y).getBrightness(), 0.3f);

        knob.learnHighlight = true;
        auto learn = render (knob, scale);
        const auto amber = at (learn, scale, onRing.x, onRing.y);
        EXPECT_GT (amber.getRed(), 200);
        EXPECT_GT (amber.getGreen(), 120);
        EXPECT_LT (amber.getBlue(), 90);

        knob.learnHighlight = false;
        knob.forced.focused = true;
        auto focused = render (knob, scale);
        int warmest = 0; // a 1-unit line lands on two pixel rows at most
        for (float dy : { -0.5f, 0.0f, 0.5f })
        {
            const auto p = at (focused, scale, onRing.x, onRing.y + dy);
            warmest = juce::jmax (warmest, (int) p.getRed() - (int) p.getBlue());
        }
        EXPECT_GT (warmest, 70);

        // Focus is cleared and hover is forced. The face edge is sampled half a unit outside,
        // where the hover ring must brighten it. Once the knob is disabled, the render with hover
        // forced must equal the render without it, so no hover ring is drawn.
        knob.forced = {};
        knob.forced.highlighted = true;
        const auto edgeBefore = at (plain, scale, onFaceEdge.x, onFaceEdge.y + 0.5f).getBrightness();
        const auto edgeHover = at (render (knob, scale), scale, onFaceEdge.x, onFaceEdge.y + 0.5f).getBrightness();
        EXPECT_GT (edgeHover, edgeBefore);
        knob.setEnabled (false);
        const auto disabledPlain = render (knob, scale);
        knob.forced = {};
        EXPECT_EQ (at (disabledPlain, scale, onFaceEdge.x, onFaceEdge.y + 0.5f),
                   at (render (knob, scale), scale, onFaceEdge.x, onFaceEdge.y + 0.5f));
    }
}
