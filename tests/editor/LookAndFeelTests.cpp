/*
 * Tests the editor's palettes, font building, text-run lists and the look and feel's drawing and
 * layout rules. These cover the choice of accent buttons and their fills, popup menu sizes and
 * states, tooltip layout and placement, editor colours and label fonts. Drawing tests paint into
 * ARGB images, often under a scale transform. They then probe single pixels with near, or count
 * the pixels in an area that pass a colour predicate. The fixture builds a fresh LookAndFeel from
 * the embedded regular and bold faces for each test, so a uiScale set in one test does not carry
 * into the next.
 */
#include "editor/EmbeddedResources.h"
#include "editor/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
vesk::FontPair embeddedFonts()
{
    // Looks up both embedded font files by name; each lookup writes the resource's byte size into
    // its out-parameter, which createSystemTypefaceFor takes with the data pointer.
    int regularSize = 0, boldSize = 0;
    const auto* regular = findEmbeddedResourceByFileName ("DMSans-Regular.ttf", regularSize);
    const auto* bold = findEmbeddedResourceByFileName ("DMSans-Bold.ttf", boldSize);
    return { juce::Typeface::createSystemTypefaceFor (regular, (size_t) regularSize),
             juce::Typeface::createSystemTypefaceFor (bold, (size_t) boldSize) };
}

juce::Colour argb (juce::uint32 v) { return juce::Colour (v); }

// Draws a component through the look and feel at a physical scale into an image.
juce::Image render (juce::Component& c, float scale)
{
    // The image is sized in physical pixels (logical size times scale, rounded) and cleared to
    // transparent, so anything left unpainted keeps alpha 0. The transform lets the component
    // paint in its own logical units.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
    return image;
}

// Counts the pixels of area that pass test; area is given in the image's physical pixels, with no
// scaling applied.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> test)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++n;
    return n;
}

// Compares all four channels, alpha included, each within tolerance (2 by default).
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

struct LookAndFeelTest : ::testing::Test
{
    vesk::LookAndFeel lf { embeddedFonts() };
};

TEST (Palettes, HoldTheEditorAndKitColours)
{
    const auto& p = vesk::palette();
    // Comparing addresses checks that palette() returns one shared instance on every call.
    EXPECT_EQ (&p, &vesk::palette());
    EXPECT_EQ (p.bar, argb (0xff000000));
    EXPECT_EQ (p.surface, argb (0xff1b1b1d));
    EXPECT_EQ (p.textBright, argb (0xfff4f4f4));
    EXPECT_EQ (p.accent, argb (0xffff6b35));
    EXPECT_EQ (p.amber, argb (0xffffb020));
    EXPECT_EQ (p.separator, argb (0xff2a2b30));

    const auto& k = veskkit::palette();
    EXPECT_EQ (k.kitText, argb (0xfff4f4f5));
    EXPECT_EQ (k.kitDisabled, argb (0xff6c6e76));
    EXPECT_EQ (k.kitSheen, argb (0x24ffffff));
    EXPECT_EQ (k.kitShade3, argb (0xff0b0b0d));
}

TEST (Fonts, MissingTypefacesFallBackToTheSystemSansSerif)
{
    // A default FontPair holds no typefaces, so makeFont must fall back to the default sans serif
    // while still applying the bold flag, height and kerning.
    const vesk::FontPair none;
    const auto font = vesk::makeFont (none, true, 12.0f, 0.1f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.1f);

    const auto plain = vesk::makeFont (none, false, 9.0f, 0.0f);
    EXPECT_FALSE (plain.isBold());
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), 0.0f);
}

TEST (Fonts, EmbeddedTypefacesTakeHeightAndKerning)
{
    const auto fonts = embeddedFonts();
    const auto font = vesk::makeFont (fonts, false, 18.0f, 0.04f);
    EXPECT_EQ (font.getTypefacePtr(), fonts.regular);
    EXPECT_FLOAT_EQ (font.getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.04f);
    // Positive extra kerning must make the same string wider than zero kerning does at the same
    // height.
    EXPECT_GT (font.getStringWidthFloat ("KIRVANE"), vesk::makeFont (fonts, false, 18.0f, 0.0f).getStringWidthFloat ("KIRVANE"));
}

TEST (TextRuns, AddUpperCasesAndSkipsEmptyTexts)
{
    vesk::TextRunList list;
    const juce::Font font (12.0f);
    // Both add and addCentred drop a run with empty text, whatever their other arguments.
    list.add ({}, font, { 0, 0, 10, 10 }, argb (0xff112233), 33, true);
    list.addCentred ({}, font, { 0, 0, 10, 10 }, argb (0xff112233));
    EXPECT_TRUE (list.runs.empty());

    // 34 is JUCE's centredRight flags (verticallyCentred 32 plus right 2); add keeps it as given
    // and upper-cases the text.
    list.add ("Drive", font, { 1, 2, 30, 10 }, argb (0xff112233), 34, true);
    list.addCentred ("low", font, { 0, 0, 10, 10 }, argb (0xff000000));
    ASSERT_EQ (list.runs.size(), 2u);

    EXPECT_EQ (list.runs[0].text, "DRIVE");
    EXPECT_EQ (list.runs[0].justification, 34);
    EXPECT_TRUE (list.runs[0].shadowed);
    EXPECT_EQ (list.runs[0].shadow, juce::Colours::black.withAlpha (0.42f));
    EXPECT_EQ (list.runs[0].area, juce::Rectangle<float> (1, 2, 30, 10));

    EXPECT_EQ (list.runs[1].text, "LOW");
    // addCentred stores 36, JUCE's centred flags, and a shadowed run with a white shadow at 0.35
    // alpha, while the shadowed run from add has black at 0.42.
    EXPECT_EQ (list.runs[1].justification, 36);
    EXPECT_TRUE (list.runs[1].shadowed);
    EXPECT_EQ (list.runs[1].shadow, juce::Colours::white.withAlpha (0.35f));
}

TEST (TextRuns, ShadowedRunsDrawTheShadowAroundTheText)
{
    const auto fonts = embeddedFonts();
    vesk::TextRunList list;
    list.add ("I", vesk::makeFont (fonts, true, 30.0f, 0.0f), { 0, 0, 40, 40 }, argb (0xffff0000), 36, true);

    juce::Image shadowed (juce::Image::ARGB, 40, 40, true), plain (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (shadowed);
        list.drawWithShadows (g);
    }
    {
        juce::Graphics g (plain);
        list.drawPlain (g);
    }

    // dark matches shadow pixels and red matches the glyph fill. The plain drawing must contain no
    // dark pixels, so any dark pixels in the shadowed image come from drawWithShadows.
    const auto dark = [] (juce::Colour c) { return c.getAlpha() > 40 && c.getRed() < 60; };
    const auto red = [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 40; };
    const juce::Rectangle<int> all (0, 0, 40, 40);
    EXPECT_GT (countPixels (shadowed, all, dark), 10);
    EXPECT_EQ (countPixels (plain, all, dark), 0);
    EXPECT_GT (countPixels (shadowed, all, red), 20);
    EXPECT_GT (countPixels (plain, all, red), 20);
}

TEST (AccentRule, PicksToggledPrimaryAndSaveOrOkButtons)
{
    struct Case
    {
        const char* text;
        const char* id;
        bool toggled;
        bool primary;
    };
    // A button is primary if it is toggled on, if its text is exactly Save or OK, or if its
    // component ID is exactly primary. The save, Ok and Primary rows show that these matches are
    // case-sensitive.
    const Case cases[] = {
        { "Save", "", false, true },
        { "OK", "", false, true },
        { "Install", "primary", false, true },
        { "Cancel", "", true, true },
        { "save", "", false, false },
        { "Ok", "", false, false },
        { "Cancel", "Primary", false, false },
        { "Cancel", "", false, false },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button (c.text);
        button.setComponentID (c.id);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        EXPECT_EQ (vesk::isPrimaryButton (button), c.primary) << c.text << " / " << c.id;
    }
}

TEST_F (LookAndFeelTest, ButtonsDrawInTheAccentOrNormalStyleAtEveryScale)
{
    const auto& p = vesk::palette();
    struct Case
    {
        const char* text;
        bool highlighted, down;
        juce::Colour fill;
        bool darkText;
    };
    // OK takes the primary style: a textBright fill, darkened by 0.08 on hover and by 0.15 when
    // down, with dark text. save takes surface, surfaceHover on hover and surface darkened by 0.15
    // when down, with light text.
    const Case cases[] = {
        { "OK", false, false, p.textBright, true },
        { "OK", true, false, p.textBright.darker (0.08f), true },
        { "OK", true, true, p.textBright.darker (0.15f), true },
        { "save", false, false, p.surface, false },
        { "save", true, false, p.surfaceHover, false },
        { "save", false, true, p.surface.darker (0.15f), false },
    };

    for (const auto scale : { 1.0f, 1.5f, 2.0f })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.text) + " at " + juce::String (scale) + (c.highlighted ? " hovered" : "")
                          + (c.down ? " down" : ""));
            juce::TextButton button (c.text);
            button.setLookAndFeel (&lf);
            button.setBounds (0, 0, 120, 32);

            juce::Image image (juce::Image::ARGB, juce::roundToInt (120 * scale), juce::roundToInt (32 * scale), true);
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                // None of the expected fills is the red passed in here, so the test requires the
                // fill to come from the palette.
                lf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
                lf.drawButtonText (g, button, c.highlighted, c.down);
            }
            button.setLookAndFeel (nullptr);

            // Fill inside the rounded corners, left of the centred text.
            EXPECT_TRUE (near (image.getPixelAt (juce::roundToInt (12 * scale), juce::roundToInt (16 * scale)), c.fill))
                << image.getPixelAt (juce::roundToInt (12 * scale), juce::roundToInt (16 * scale)).toString();
            // Outside the 1-unit inset nothing is drawn.
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

            // Text: black ink on the light fill, light ink on the dark one, inside the button.
            const auto textArea = juce::Rectangle<int> (juce::roundToInt (30 * scale), juce::roundToInt (6 * scale),
                                                        juce::roundToInt (60 * scale), juce::roundToInt (20 * scale));
            const auto ink = c.darkText ? std::function<bool (juce::Colour)> ([] (juce::Colour x) { return x.getBrightness() < 0.2f; })
                                        : std::function<bool (juce::Colour)> ([] (juce::Colour x) { return x.getBrightness() > 0.85f; });
            // The minimum ink count grows with the square of the scale because text covers an
            // area: 20 pixels at 1.0, 80 at 2.0.
            EXPECT_GT (countPixels (image, textArea, ink), juce::roundToInt (20 * scale * scale));
        }
}

TEST_F (LookAndFeelTest, ButtonTextUsesTheEmbeddedBoldFaceUpTo15)
{
    juce::TextButton button ("OK");
    // A button 20 units high gets 11-unit text and a 40-unit one gets 15, the limit in the test's
    // name; both use the embedded bold face.
    EXPECT_EQ (lf.getTextButtonFont (button, 20).getTypefacePtr(), lf.fonts.bold);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 20).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 40).getHeight(), 15.0f);
    EXPECT_EQ (lf.getAlertWindowTitleFont().getTypefacePtr(), lf.fonts.bold);
    EXPECT_EQ (lf.getAlertWindowMessageFont().getTypefacePtr(), lf.fonts.regular);
    EXPECT_EQ (lf.getAlertBoxWindowFlags(), juce::ComponentPeer::windowAppearsOnTaskbar);
}

TEST_F (LookAndFeelTest, RecoloursJuceComponents)
{
    const auto& p = vesk::palette();
    // Each colour is looked up on the look and feel itself, so every expected value is one of the
    // editor palette's colours.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), p.textBright);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedTextColourId), p.inkDark);
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId), p.accent);
    EXPECT_EQ (lf.findColour (juce::TextEditor::highlightColourId), p.accent.withAlpha (0.3f));
    EXPECT_EQ (lf.findColour (juce::ScrollBar::thumbColourId), p.textDim.withAlpha (0.5f));
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::outlineColourId), p.outline);

    // A text button painted as a whole takes the accent fill through the look and feel.
    juce::TextButton button ("OK");
    button.setLookAndFeel (&lf);
    button.setBounds (0, 0, 80, 30);
    // At scale 1.5, physical pixel (10, 22) is logical (6.7, 14.7). That point lies inside the 80
    // by 30 button and left of its centred text, where the primary OK fill shows.
    const auto image = render (button, 1.5f);
    button.setLookAndFeel (nullptr);
    EXPECT_TRUE (near (image.getPixelAt (10, 22), p.textBright));
}

TEST_F (LookAndFeelTest, CursorIsAPointingHandOverControls)
{
    juce::TextButton button;
    juce::Slider slider;
    juce::Label label;
    EXPECT_EQ (lf.getMouseCursorFor (button), juce::MouseCursor::PointingHandCursor);
    EXPECT_EQ (lf.getMouseCursorFor (slider), juce::MouseCursor::PointingHandCursor);
    // The label check makes sure the pointing hand is not handed to every component.
    EXPECT_NE (lf.getMouseCursorFor (label), juce::MouseCursor::PointingHandCursor);
}

TEST_F (LookAndFeelTest, MenuItemSizesFollowTheUiScale)
{
    struct Case
    {
        float scale;
        int itemHeight, separatorHeight, border;
    };
    // Each row's values are the scale-1.0 values times the scale, rounded to int: 9 × 1.5 = 13.5
    // expects 14, 6 × 0.75 = 4.5 expects 4, and 28 × 0.75 = 21.
    const Case cases[] = { { 1.0f, 28, 9, 6 }, { 1.5f, 42, 14, 9 }, { 0.75f, 21, 7, 4 } };

    for (const auto& c : cases)
    {
        // uiScale is a public field; setting it between cases must change the very next size
        // queries.
        lf.uiScale = c.scale;
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSize ("Factory presets", false, 24, w, h);
        EXPECT_EQ (h, c.itemHeight) << c.scale;
        const auto textWidth = vesk::makeFont (lf.fonts, true, 15.0f * c.scale, 0.0f).getStringWidthFloat ("Factory presets");
        // The width is the bold text width at 15 × scale plus 70 × scale, rounded; at scale 1.0
        // that is the text width plus 70.
        EXPECT_EQ (w, juce::roundToInt (textWidth + 70.0f * c.scale));

        lf.getIdealPopupMenuItemSize ({}, true, 24, w, h);
        EXPECT_EQ (h, c.separatorHeight) << c.scale;
        // A separator's width stays at 50 at every tested scale.
        EXPECT_EQ (w, 50);

        // Passing -1 instead of 24 as the standard height makes the expected item height 16 ×
        // scale, rounded.
        lf.getIdealPopupMenuItemSize ("Presets", false, -1, w, h);
        EXPECT_EQ (h, juce::roundToInt (16.0f * c.scale));

        EXPECT_EQ (lf.getPopupMenuBorderSize(), c.border);
        EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 15.0f * c.scale);
    }
}

TEST_F (LookAndFeelTest, MenuItemsShowHighlightTickAndInactiveStates)
{
    const auto& p = vesk::palette();

    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        lf.uiScale = scale;
        const juce::Rectangle<int> area (0, 0, juce::roundToInt (220 * scale), juce::roundToInt (28 * scale));

        const auto draw = [&] (bool active, bool highlighted, bool ticked) {
            juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
            juce::Graphics g (image);
            g.fillAll (p.window);
            lf.drawPopupMenuItem (g, area, false, active, highlighted, ticked, false, "Clean lead", {}, nullptr, nullptr);
            return image;
        };
        // fillProbe sits near the right end of the row, clear of the text. dotCentre is where the
        // tick dot is expected, 14 units in from the left at scale 1.
        const juce::Point<int> fillProbe (area.getRight() - juce::roundToInt (10 * scale), area.getCentreY());
        const juce::Point<int> dotCentre (juce::roundToInt (3 * scale + 11 * scale), area.getCentreY());

        // Highlighted and active: light fill, black text.
        const auto hl = draw (true, true, false);
        EXPECT_TRUE (near (hl.getPixelAt (fillProbe.x, fillProbe.y), p.textBright));
        EXPECT_GT (countPixels (hl, area, [] (juce::Colour c) { return c.getBrightness() < 0.1f; }), 30);

        // Highlighted but inactive: no fill, grey text.
        const auto inactive = draw (false, true, false);
        EXPECT_TRUE (near (inactive.getPixelAt (fillProbe.x, fillProbe.y), p.window));
        // Inactive text must stay below brightness 0.6 yet exceed 0.25 in places, which makes it
        // grey rather than bright or absent.
        EXPECT_EQ (countPixels (inactive, area, [] (juce::Colour c) { return c.getBrightness() > 0.6f; }), 0);
        EXPECT_GT (countPixels (inactive, area, [] (juce::Colour c) { return c.getBrightness() > 0.25f; }), 20);

        // Ticked: an accent dot, black while highlighted.
        EXPECT_TRUE (near (draw (true, false, true).getPixelAt (dotCentre.x, dotCentre.y), p.accent, 6));
        EXPECT_TRUE (near (draw (true, true, true).getPixelAt (dotCentre.x, dotCentre.y), p.inkDark, 6));
        EXPECT_TRUE (near (draw (true, false, false).getPixelAt (dotCentre.x, dotCentre.y), p.window));
    }
}

TEST_F (LookAndFeelTest, TickedMenuItemTextIsBold)
{
    // The bold face lays down clearly more ink for the same text.
    const auto ink = [&] (bool ticked) {
        juce::Image image (juce::Image::ARGB, 300, 28, true);
        juce::Graphics g (image);
        lf.drawPopupMenuItem (g, { 0, 0, 300, 28 }, false, true, false, ticked, false, "Clean lead", {}, nullptr, nullptr);
        double sum = 0;
        // Summing starts at x = 40 so the tick dot at the left of the row stays out of the total,
        // leaving only the text's weight to compare.
        for (int x = 40; x < 300; ++x)
            for (int y = 0; y < 28; ++y)
                sum += image.getPixelAt (x, y).getFloatAlpha();
        return sum;
    };
    EXPECT_GT (ink (true), 1.25 * ink (false));
}

TEST_F (LookAndFeelTest, TooltipHeadingIsBoldAndTheSentenceGreyWrappedAt320)
{
    const auto& p = vesk::palette();
    // The text before the newline becomes the bold heading line. The rest is the grey sentence,
    // wrapped to keep the layout at most 320 wide, which takes at least two more lines for this
    // sentence.
    const auto layout = lf.layoutTooltip ("DRIVE\nHow hard the pedal pushes the amplifier: more drive, more saturation and sustain.");
    ASSERT_GE (layout.getNumLines(), 3);
    EXPECT_LE (layout.getWidth(), 320.0f);

    const auto& first = layout.getLine (0);
    ASSERT_GT (first.runs.size(), 0);
    EXPECT_EQ (first.runs[0]->font.getTypefacePtr(), lf.fonts.bold);
    EXPECT_EQ (first.runs[0]->colour, p.textBright);

    const auto& last = layout.getLine (layout.getNumLines() - 1);
    EXPECT_EQ (last.runs[0]->font.getTypefacePtr(), lf.fonts.regular);
    EXPECT_EQ (last.runs[0]->colour, p.textDim);

    // With no newline, the whole text is laid out as a single bold heading line.
    const auto single = lf.layoutTooltip ("Undo");
    EXPECT_EQ (single.getNumLines(), 1);
    EXPECT_EQ (single.getLine (0).runs[0]->font.getTypefacePtr(), lf.fonts.bold);
}

TEST_F (LookAndFeelTest, TooltipsOpenAwayFromTheParentCentreAndStayInside)
{
    const juce::Rectangle<int> parent (0, 0, 960, 600);
    const auto tip = juce::String ("TONE\nBrightness of the voice.");
    const auto layout = lf.layoutTooltip (tip);
    // The expected size is the layout's width and height rounded up, plus 24 and 16 of padding.
    const auto w = (int) std::ceil (layout.getWidth()) + 24;
    const auto h = (int) std::ceil (layout.getHeight()) + 16;

    // Left of and above the centre: opens right and below the pointer.
    EXPECT_EQ (lf.getTooltipBounds (tip, { 200, 100 }, parent), juce::Rectangle<int> (224, 106, w, h));
    // Right of and below the centre: opens left and above.
    EXPECT_EQ (lf.getTooltipBounds (tip, { 700, 500 }, parent), juce::Rectangle<int> (700 - w - 12, 500 - h - 6, w, h));
    // Near the left edge, right of a narrow parent's centre: pushed inside.
    const juce::Rectangle<int> narrow (0, 0, 100, 600);
    // The narrow parent's centre is x = 50, so a pointer at 60 opens to the left at 60 - w - 12.
    // That position is negative, so the tip is moved to x = 0 and must still lie wholly inside the
    // parent.
    EXPECT_EQ (lf.getTooltipBounds (tip, { 60, 100 }, narrow).getX(), 0);
    EXPECT_TRUE (narrow.contains (lf.getTooltipBounds (tip, { 60, 100 }, narrow)));
}

TEST_F (LookAndFeelTest, TooltipAndTextEditorDrawInTheEditorColours)
{
    const auto& p = vesk::palette();
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (image);
        lf.drawTooltip (g, "DRIVE\nMore.", 200, 60);
    }
    // (190, 50) lies near the tooltip's bottom-right corner, away from the text, so it shows the
    // window-colour background. The heading's bright ink must appear within x 12..72, y 8..28.
    EXPECT_TRUE (near (image.getPixelAt (190, 50), p.window));
    EXPECT_GT (countPixels (image, { 12, 8, 60, 20 }, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }), 10);

    juce::TextEditor editor;
    editor.setBounds (0, 0, 100, 30);
    juce::Image field (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (field);
        lf.fillTextEditorBackground (g, 100, 30, editor);
        lf.drawTextEditorOutline (g, 100, 30, editor);
    }
    EXPECT_TRUE (near (field.getPixelAt (50, 15), p.surface));
    // Row 0 carries the outline, so it is compared with a loose tolerance of 40.
    EXPECT_TRUE (near (field.getPixelAt (50, 0), p.outline, 40));
}

TEST_F (LookAndFeelTest, LabelsInTheDefaultFontGetDmSansAndOthersKeepTheirs)
{
    juce::Label plain ({}, "Scale");
    plain.setFont (juce::Font (16.0f, juce::Font::bold));
    const auto font = lf.getLabelFont (plain);
    // A label set to a bold 16-unit font with no named typeface gets the embedded bold face at the
    // same height. A font with an explicit name, such as the default monospaced one, keeps its
    // typeface.
    EXPECT_EQ (font.getTypefacePtr(), lf.fonts.bold);
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);

    juce::Label own ({}, "Code");
    own.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    EXPECT_EQ (lf.getLabelFont (own).getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
}
} // namespace
