#include "KitTestSupport.h"

#include "editor/FacePlaces.h"
#include "editor/Palette.h"
#include "editor/motion/MotionViews.h"

#include <gtest/gtest.h>

namespace
{
using vesk::face::bounds;

using kittest::noFonts;

// The face's pictures: no scene (the fallback gradient) and a plain yellow sun.
struct Pictures
{
    Pictures()
    {
        images.scene = { {}, {}, images.scene.position, images.scene.size, {}, -1.0f };
        juce::Image sun1 (juce::Image::RGB, 192, 108, false), sun2 (juce::Image::RGB, 384, 216, false);
        sun1.clear (sun1.getBounds(), juce::Colour (0xffffe040));
        sun2.clear (sun2.getBounds(), juce::Colour (0xffffe040));
        images.sun = { sun1, sun2, images.sun.position, images.sun.size, {}, -1.0f };
    }
    SceneImages images;
};

// A view drawn where the editor puts it, at a physical scale.
juce::Image paintView (juce::Component& view, float scale)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) view.getWidth() * scale),
                       juce::roundToInt ((float) view.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.paintEntireComponent (g, true);
    return image;
}
} // namespace

// Frame 0 is the bare face; frame 24 shows the sun inside the ellipse around
// the sun's disc and the bare face outside it. -1 draws frame 0, 30 draws frame 24.
TEST (SunView, FramesFadeTheSunInsideItsEllipse)
{
    Pictures p;
    motion::SunView sun (&p.images);
    sun.setBounds (bounds (vesk::face::sun));
    for (float scale : kittest::scales)
    {
        SCOPED_TRACE (scale);
        sun.frame = -1;
        const auto first = paintView (sun, scale);
        sun.frame = 12;
        const auto middle = paintView (sun, scale);
        sun.frame = 30;
        const auto last = paintView (sun, scale);

        const float cx = (float) (vesk::face::sunDisc.x - vesk::face::sun.x), cy = (float) (vesk::face::sunDisc.y - vesk::face::sun.y); // the ellipse's centre in the view
        const auto bare = kittest::at (first, scale, cx, cy);
        EXPECT_LT (bare.getGreen(), 100);
        EXPECT_EQ (kittest::at (last, scale, cx, cy), juce::Colour (0xffffe040));
        const auto half = kittest::at (middle, scale, cx, cy);
        EXPECT_NEAR (half.getGreen(), (bare.getGreen() + 0xe0) / 2, 2);
        // Outside the ellipse the face stays bare.
        EXPECT_EQ (kittest::at (last, scale, 2, 2), kittest::at (first, scale, 2, 2));
        EXPECT_EQ (kittest::at (last, scale, 5, 80), kittest::at (first, scale, 5, 80));
        EXPECT_EQ (kittest::at (last, scale, cx, 107.6f), kittest::at (first, scale, cx, 107.6f));
    }
}

// Frames are made once per physical scale; a scale within 0.001 keeps them.
TEST (SunView, FramesAreRemadeOnlyForANewScale)
{
    Pictures p;
    motion::SunView sun (&p.images);
    sun.setBounds (bounds (vesk::face::sun));
    sun.frame = 24;
    paintView (sun, 1.0f);
    const auto* frame = sun.frames[24].getPixelData();
    EXPECT_EQ (sun.pixelWidth, 192);
    paintView (sun, 1.0005f);
    EXPECT_EQ (sun.frames[24].getPixelData(), frame);
    paintView (sun, 1.5f);
    EXPECT_EQ (sun.pixelWidth, 288);
    EXPECT_EQ (sun.pixelHeight, 162);
    sun.setBounds (bounds (vesk::face::sun).translated (-4, 0));
    paintView (sun, 1.5f);
    EXPECT_EQ (sun.lastBounds.getX(), vesk::face::sun.x - 4);
    paintView (sun, 0.1f);
    EXPECT_EQ (sun.pixelWidth, 48); // scales below 0.25 count as 0.25
}

TEST (HazeView, LevelAndPhaseSelectTheFrame)
{
    Pictures p;
    motion::HazeView haze (&p.images);
    haze.setBounds (bounds (vesk::face::haze));

    struct Case
    {
        float level;
        double phase;
        int l, p;
    };
    // Going to level 0 stores the phase with it; later phase changes at level 0 are ignored.
    const Case cases[] = { { 0.5f, 3.96, 3, 11 }, { 1.2f, 2.0, 6, 0 }, { 0.0f, 0.5, 0, 6 }, { -1.0f, 0.7, 0, 6 } };
    for (const auto& c : cases)
    {
        haze.setLevel (c.level, c.phase);
        EXPECT_EQ (haze.level, c.l) << c.level;
        EXPECT_EQ (haze.phase, c.p) << c.level;
    }
}

// Level 0 shows the plain face; higher levels warm the column under the sun.
TEST (HazeView, HazeWarmsTheColumnUnderTheSun)
{
    Pictures p;
    motion::HazeView haze (&p.images);
    haze.setBounds (bounds (vesk::face::haze));
    for (float scale : kittest::scales)
    {
        haze.setLevel (0.0f, 0.0);
        const auto plain = paintView (haze, scale);
        haze.setLevel (1.0f, 0.25);
        const auto hazy = paintView (haze, scale);
        const float x = (float) (vesk::face::sunDisc.x - vesk::face::haze.x), y = 290 - vesk::face::haze.y;
        EXPECT_GT (kittest::at (hazy, scale, x, y).getRed(), kittest::at (plain, scale, x, y).getRed() + 20);
        EXPECT_EQ (kittest::at (hazy, scale, 1, 1), kittest::at (plain, scale, 1, 1)); // masks fade at the border
    }
}

// The halo around the letters brightens from frame 0 (opacity 0.425) to frame 8 (0.575).
TEST (LogoView, HaloBrightensWithTheFrame)
{
    Pictures p;
    motion::LogoView logo (&p.images, &noFonts, "KIRVANE");
    logo.setBounds (bounds (vesk::face::logo));
    for (float scale : kittest::scales)
    {
        logo.frame = 0;
        const auto dim = paintView (logo, scale);
        logo.frame = 8;
        const auto bright = paintView (logo, scale);
        // Letters span face y 70..104 (path y 18..52 from the origin (300, 52)); local = face - (284, 46).
        // Just above the T's top bar lies the halo; on the bar, the light letter face.
        const auto a = kittest::at (dim, scale, 56, 20);
        const auto b = kittest::at (bright, scale, 56, 20);
        EXPECT_GT (b.getRed(), a.getRed());
        EXPECT_GT (kittest::at (bright, scale, 56, 27).getBrightness(), 0.8f);
        // The subtitle sits centred under the word.
        EXPECT_GT (kittest::inkPixels (bright, scale, { 150, 82, 90, 16 }, 0.6f), 0);
    }
}
