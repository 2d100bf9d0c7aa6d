/*
 * Drives the editor's key widgets with synthetic mouse events and key presses from the shared test
 * support, then checks their state, callbacks and rendered pixels. The widgets covered are the
 * three-way choice keys, the engage and cab keys, a dark header key, the glyph drawer and the
 * preset field. Each widget is placed at its face bounds moved to the origin, so every point in
 * the tests is in the widget's own design units. Renders repeat at each test scale to show that
 * colours and text placement hold at 1, 1.5 and 2.
 */
#include "KitTestSupport.h"

#include "editor/FacePlaces.h"
#include "editor/Palette.h"
#include "editor/kit/Keys.h"

#include <gtest/gtest.h>

namespace
{
using kittest::noFonts;

// Sends a press at down and a release at up, both carrying down as the press origin, so a release
// away from the press reads as a drag that ended elsewhere.
void click (juce::Component& c, juce::Point<float> down, juce::Point<float> up, juce::ModifierKeys mods)
{
    c.mouseDown (kittest::mouse (c, down, mods, 1, down));
    c.mouseUp (kittest::mouse (c, up, mods, 1, down));
}
} // namespace

// The selection changes only on a left release inside a different segment, and right clicks go to
// onRightClick without touching it. Arrow keys step one segment and are consumed even at an end,
// while up is not handled. The callback sees each real change once: 1 and 2 going right, then 1
// and 0 coming back.
TEST (Segmented, ClicksAndArrowsChangeTheSelection)
{
    krvnkit::ChoiceKeys type (&noFonts, veskkit::editorStyle, "Type", { "MID", "OPEN", "BOOST" }, vesk::palette().accent);
    type.setBounds (vesk::face::bounds (vesk::face::typeKeys).withZeroOrigin());
    std::vector<int> changes;
    type.onChange = [&] (int i) { changes.push_back (i); };

    // x = 160 falls in the middle segment, index 1.
    click (type, { 160, 20 }, { 160, 20 }, kittest::leftButton);
    EXPECT_EQ (type.selected, 1);
    click (type, { 160, 20 }, { 160, 20 }, kittest::leftButton); // already selected: no callback
    click (type, { 300, 20 }, { 330, 20 }, kittest::leftButton); // released outside: nothing
    EXPECT_EQ (type.selected, 1);

    int menus = 0;
    type.onRightClick = [&] (const juce::MouseEvent&) { ++menus; };
    // The right click reaches the menu callback only, so the selection stays at 1.
    click (type, { 20, 20 }, { 20, 20 }, kittest::rightButton);
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (type.selected, 1);

    EXPECT_TRUE (type.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (type.selected, 2);
    EXPECT_TRUE (type.keyPressed (juce::KeyPress (juce::KeyPress::rightKey))); // at the end: consumed, no change
    // Three left presses starting from 2: two reach 0, and the third is consumed at the start
    // without a callback.
    EXPECT_TRUE (type.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (type.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (type.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (type.selected, 0);
    // Up is not a handled key, so keyPressed returns false and the press is left to the parent.
    EXPECT_FALSE (type.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (changes, (std::vector<int> { 1, 2, 1, 0 }));

    // A disabled key ignores a click that would otherwise select segment 2.
    type.setEnabled (false);
    click (type, { 300, 20 }, { 300, 20 }, kittest::leftButton);
    EXPECT_EQ (type.selected, 0);
}

// segmentAt clamps positions outside the key, so -5 maps to the first segment and 500 to the last.
// The border between segments 0 and 1 lies between 107 and 108 units.
TEST (Segmented, HoverFollowsThePointer)
{
    krvnkit::ChoiceKeys type (&noFonts, veskkit::editorStyle, "Type", { "MID", "OPEN", "BOOST" }, vesk::palette().accent);
    type.setBounds (vesk::face::bounds (vesk::face::typeKeys).withZeroOrigin());
    // Moving over x = 250 hovers the last segment; leaving resets hovered to -1, which means none.
    type.mouseMove (kittest::mouse (type, { 250, 10 }, {}));
    EXPECT_EQ (type.hovered, 2);
    type.mouseExit (kittest::mouse (type, { 400, 10 }, {}));
    EXPECT_EQ (type.hovered, -1);
    EXPECT_EQ (type.segmentAt (107.0f), 0);
    EXPECT_EQ (type.segmentAt (108.0f), 1);
    EXPECT_EQ (type.segmentAt (-5.0f), 0);
    EXPECT_EQ (type.segmentAt (500.0f), 2);
}

// The selected segment is filled with the accent and its label is white; the labels
// stay inside their segments at every scale.
TEST (Segmented, DrawsTheSelectionWithLabelsInside)
{
    krvnkit::ChoiceKeys type (&noFonts, veskkit::editorStyle, "Type", { "MID", "OPEN", "BOOST" }, vesk::palette().accent);
    type.setBounds (vesk::face::bounds (vesk::face::typeKeys).withZeroOrigin());
    // With segment 2 selected, x = 290 must show the accent fill, while x = 50 in unselected
    // segment 0 must not.
    type.selected = 2;
    for (float scale : kittest::scales)
    {
        const auto image = kittest::render (type, scale);
        EXPECT_TRUE (kittest::isAccentLike (kittest::at (image, scale, 290, 10)));
        EXPECT_FALSE (kittest::isAccentLike (kittest::at (image, scale, 50, 10)));
        // Dark label ink in the unselected segments, none in the gaps at the ends.
        int dark = 0;
        // Dark pixels between 20 and 90 units come from the first label, while the strip from 4 to
        // 10 units at the left edge must stay free of them.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = (int) (20 * scale); x < (int) (90 * scale); ++x)
                dark += image.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
        EXPECT_GT (dark, 0);
        int stray = 0;
        for (int y = (int) (4 * scale); y < (int) (40 * scale); ++y)
            for (int x = (int) (4 * scale); x < (int) (10 * scale); ++x)
                stray += image.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
        EXPECT_EQ (stray, 0);
    }
}

// hitTest accepts only the lamp, from x = 96 onward, and rejects x = 95 and the word to its left.
// The key therefore never receives clicks there.
TEST (Keys, EngageTakesClicksOnlyOnItsLamp)
{
    vesk::EngageKey engage (&noFonts);
    engage.setBounds (vesk::face::bounds (vesk::face::engageKey).withZeroOrigin());
    EXPECT_TRUE (engage.hitTest (117, 20));
    EXPECT_TRUE (engage.hitTest (96, 0));
    EXPECT_FALSE (engage.hitTest (95, 20));
    EXPECT_FALSE (engage.hitTest (40, 20)); // the word ENGAGE

    int menus = 0, clicks = 0;
    engage.onRightClick = [&] (const juce::MouseEvent&) { ++menus; };
    engage.onClick = [&] { ++clicks; };
    // A right click on the lamp reaches onRightClick but never onClick, and it leaves the key not
    // held down.
    click (engage, { 117, 20 }, { 117, 20 }, kittest::rightButton);
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (engage.isDown());

    // The cab key follows the same rule: a right click counts as a menu and leaves the toggle off.
    krvnkit::FootKey cab (&noFonts, veskkit::editorStyle, vesk::palette().accent, true);
    cab.setBounds (vesk::face::bounds (vesk::face::cabKey).withZeroOrigin());
    cab.onRightClick = [&] (const juce::MouseEvent&) { ++menus; };
    cab.onClick = [&] { ++clicks; };
    click (cab, { 50, 14 }, { 50, 14 }, kittest::rightButton);
    EXPECT_EQ (menus, 2);
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (cab.getToggleState());
}

// CAB on: accent body, white lamp and label; off: light body, dark lamp and label.
TEST (Keys, CabShowsItsState)
{
    krvnkit::FootKey cab (&noFonts, veskkit::editorStyle, vesk::palette().accent, true);
    cab.setButtonText ("CAB");
    cab.setBounds (vesk::face::bounds (vesk::face::cabKey).withZeroOrigin());
    const float h = 26.0f; // the body's height inside the key
    // The lamp sample sits half a unit in, then halfway between 0.25·h and 0.9·h. With h = 26 that
    // is 0.5 + 6.5 + (23.4 − 6.5) / 2 = 15.45 units across, 14 units down.
    const juce::Point<float> lamp (0.5f + 0.25f * h + (0.9f * h - 0.25f * h) / 2.0f, 14.0f);
    for (float scale : kittest::scales)
    {
        auto off = kittest::render (cab, scale);
        // The toggle is flipped only around the second render and set back after, so each scale
        // starts from off. dontSendNotification keeps the callbacks silent.
        cab.setToggleState (true, juce::dontSendNotification);
        auto on = kittest::render (cab, scale);
        cab.setToggleState (false, juce::dontSendNotification);

        EXPECT_TRUE (kittest::isAccentLike (kittest::at (on, scale, 100, 6)));
        EXPECT_GT (kittest::at (off, scale, 100, 6).getBrightness(), 0.85f);
        EXPECT_GT (kittest::at (on, scale, lamp.x, lamp.y).getBrightness(), 0.95f);
        EXPECT_LT (kittest::at (off, scale, lamp.x, lamp.y).getBrightness(), 0.85f);
        // White label ink on the accent; dark ink on the light body.
        int white = 0, dark = 0;
        for (int y = (int) (6 * scale); y < (int) (22 * scale); ++y)
            for (int x = (int) (30 * scale); x < (int) (100 * scale); ++x)
            {
                // White means bright and nearly unsaturated, so saturated accent pixels are not
                // counted even when bright.
                white += on.getPixelAt (x, y).getBrightness() > 0.97f && on.getPixelAt (x, y).getSaturation() < 0.1f;
                dark += off.getPixelAt (x, y).getBrightness() < 0.3f;
            }
        EXPECT_GT (white, 0);
        EXPECT_GT (dark, 0);
    }
}

// A disabled key stays dim even when forced into the down state. Its brightest pixel stays between
// 0.2 and 0.45, while the enabled key's reaches above 0.9.
TEST (Keys, DisabledDarkKeyIsDimWhateverItsState)
{
    for (float scale : kittest::scales)
    {
        // The undo row of the header layout supplies the bounds, and the key is built from the
        // same row.
        const auto& row = vesk::face::headerKey (vesk::face::HeaderAction::undo);
        vesk::DarkKey undo (&noFonts, row);
        undo.setBounds (vesk::face::bounds (row.bounds).withZeroOrigin());
        const auto enabled = kittest::render (undo, scale, juce::Colours::black);
        undo.setEnabled (false);
        // The key is disabled first and then forced into the pressed look, so the render shows
        // that the dim look wins over the pressed one.
        undo.setState (juce::Button::buttonDown);
        const auto disabled = kittest::render (undo, scale, juce::Colours::black);

        auto brightest = [&] (const juce::Image& image) {
            float b = 0.0f;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    b = juce::jmax (b, image.getPixelAt (x, y).getBrightness());
            return b;
        };
        EXPECT_GT (brightest (enabled), 0.9f);   // the glyph in P 4
        EXPECT_LT (brightest (disabled), 0.45f); // P 4 at 35 % over the dim fill
        EXPECT_GT (brightest (disabled), 0.2f);
    }
}

TEST (Keys, GlyphsOutsideTheTableDrawNothing)
{
    // A cleared ARGB image starts transparent black, so any drawing at all would raise a pixel
    // above the threshold.
    juce::Image image (juce::Image::ARGB, 36, 36, true);
    {
        juce::Graphics g (image);
        vesk::drawGlyph (g, 0, { 0, 0, 36, 36 }, juce::Colours::white);
        vesk::drawGlyph (g, 10, { 0, 0, 36, 36 }, juce::Colours::white);
    }
    EXPECT_EQ (kittest::inkPixels (image, 1.0f, { 0, 0, 36, 36 }, 0.01f), 0);
    for (int glyph = 1; glyph <= 9; ++glyph)
    {
        // The 36-pixel square at offset 2 on a 40-pixel canvas leaves a two-pixel margin. The
        // border rows and columns checked below lie in that margin, so ink there would mean the
        // glyph left its square.
        juce::Image drawn (juce::Image::RGB, 40, 40, true);
        juce::Graphics g (drawn);
        vesk::drawGlyph (g, glyph, { 2, 2, 36, 36 }, juce::Colours::white);
        EXPECT_GT (kittest::inkPixels (drawn, 1.0f, { 2, 2, 36, 36 }), 20) << glyph;
        // Centred in its square and inside it.
        EXPECT_EQ (kittest::inkPixels (drawn, 1.0f, { 0, 0, 40, 1 }), 0) << glyph;
        EXPECT_EQ (kittest::inkPixels (drawn, 1.0f, { 0, 39, 40, 1 }), 0) << glyph;
        EXPECT_EQ (kittest::inkPixels (drawn, 1.0f, { 0, 0, 1, 40 }), 0) << glyph;
        EXPECT_EQ (kittest::inkPixels (drawn, 1.0f, { 39, 0, 1, 40 }), 0) << glyph;
    }
}

// A long preset name is cut before the badge; the badge stays at the right edge.
TEST (Keys, PresetNameAndBadgeKeepTheirBoxes)
{
    // The name is upper-cased into the first run and the badge forms the second. The badge's right
    // edge sits at 204 units, 12 short of 216, and the name's box ends 14 units before the badge.
    vesk::PresetField field (&noFonts);
    field.setBounds (vesk::face::bounds (vesk::face::presetField).withZeroOrigin());
    field.presetName = "An extremely long user preset name that cannot fit";
    field.badge = "USER";
    const auto runs = field.buildTextRuns().runs;
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].text, "AN EXTREMELY LONG USER PRESET NAME THAT CANNOT FIT");
    EXPECT_EQ (runs[1].text, "USER");
    EXPECT_NEAR (runs[1].area.getX() - runs[0].area.getRight(), 14.0f, 1e-3);
    EXPECT_NEAR (runs[1].area.getRight(), 216.0f - 12.0f, 1e-4);
    for (float scale : kittest::scales)
    {
        const auto image = kittest::render (field, scale, juce::Colours::black);
        // A band running from 2 units past the name's box to 2 units before the badge must hold no
        // ink, so the cut name is never drawn under the badge.
        const float gapX = runs[0].area.getRight() + 2.0f;
        EXPECT_EQ (kittest::inkPixels (image, scale, { gapX, 4, runs[1].area.getX() - gapX - 2.0f, 20 }, 0.5f), 0);
        EXPECT_GT (kittest::inkPixels (image, scale, runs[1].area.reduced (0, 6), 0.5f), 0);
    }
}
