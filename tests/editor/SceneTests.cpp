/*
 * Renders the editor's face through a small test component at each of kittest's scales and samples
 * pixels in logical units to check the bars, separators, title, fallback gradient and wordmark
 * size. Face sizes itself to the face dimensions and, unless pictures are wanted, empties the
 * scene images so painting takes the no-picture path. Its paint goes through vesk::paintFace just
 * as the editor's content does. The cache test calls drawScene on an image under a scale transform
 * and inspects the cache fields left behind between draws.
 */
#include "KitTestSupport.h"

#include "editor/FaceLayout.h"
#include "editor/Palette.h"
#include "editor/Scene.h"

#include <gtest/gtest.h>

namespace
{
using kittest::noFonts;

// A face component drawn as the editor's content draws it.
struct Face : juce::Component
{
    // Without pictures, the scene is replaced by one with empty pictures and cache but the same
    // position and size, and a cache scale of -1, the same start the cache test sets up by hand.
    explicit Face (bool withPictures)
    {
        setSize (vesk::face::width, vesk::face::height);
        if (! withPictures)
            images.scene = { {}, {}, images.scene.position, images.scene.size, {}, -1.0f };
    }
    void paint (juce::Graphics& g) override { vesk::paintFace (g, images, noFonts, wordmark); }

    SceneImages images;
    juce::Image wordmark;
};

// RGB images have no alpha channel, so a pixel read back from this opaque fill compares exactly
// equal to the colour given.
juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), c);
    return image;
}
} // namespace

// Black header and footer bars, the two footer separators, and the title inside its
// block at the header's left, at every scale.
TEST (Face, BarsSeparatorsAndTitle)
{
    Face face (false);
    for (float scale : kittest::scales)
    {
        SCOPED_TRACE (scale);
        const auto image = kittest::render (face, scale);
        // Points at y 20 and 580 sit in the header and footer bars, and every sample must be pure
        // black at every scale.
        EXPECT_EQ (kittest::at (image, scale, 600, 20), juce::Colours::black);
        EXPECT_EQ (kittest::at (image, scale, 600, 580), juce::Colours::black);
        EXPECT_EQ (kittest::at (image, scale, 10, 546), juce::Colours::black);
        // The separators: faint white lines, 1 unit wide, 36 high.
        for (const auto& separator : vesk::face::separators)
        {
            const auto x = (float) separator.x;
            // x + 0.5 hits the middle of the one-unit line at y 572; y 550 lies above its 36-unit
            // height and x + 4 beside it, so both must stay black.
            EXPECT_GT (kittest::at (image, scale, x + 0.5f, 572).getBrightness(), 0.1f);
            EXPECT_EQ (kittest::at (image, scale, x + 0.5f, 550), juce::Colours::black);
            EXPECT_EQ (kittest::at (image, scale, x + 4.0f, 572), juce::Colours::black);
        }
        // The title's two words, and nothing else in the header without a wordmark.
        EXPECT_GT (kittest::inkPixels (image, scale, { 24, 21, 60, 14 }), 10);
        // The two boxes span x 24 to 84 and 90 to 234, the same outer limits the title runs test
        // checks.
        EXPECT_GT (kittest::inkPixels (image, scale, { 90, 21, 144, 14 }), 10);
        // The top 20 rows, and everything right of x 240 down to y 40, must hold no ink at all.
        EXPECT_EQ (kittest::inkPixels (image, scale, { 0, 0, 960, 20 }), 0);
        EXPECT_EQ (kittest::inkPixels (image, scale, { 240, 0, 720, 40 }), 0);
    }
}

TEST (Face, TitleRunsFitTheirBlock)
{
    // Both runs share one font height within 7.5 to 9.5 and together span x 24 to 234, and each
    // word's measured width must fit its own area.
    const auto runs = vesk::buildTitleRuns (noFonts).runs;
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].text, "TAVELORN");
    EXPECT_EQ (runs[1].text, "KIRVANE");
    const float size = runs[0].font.getHeight();
    EXPECT_GE (size, 7.5f);
    EXPECT_LE (size, 9.5f);
    EXPECT_EQ (runs[1].font.getHeight(), size);
    EXPECT_FLOAT_EQ (runs[0].area.getX(), 24.0f);
    EXPECT_FLOAT_EQ (runs[1].area.getRight(), 234.0f);
    EXPECT_LE (runs[0].font.getStringWidthFloat ("TAVELORN"), runs[0].area.getWidth());
    EXPECT_LE (runs[1].font.getStringWidthFloat ("KIRVANE"), runs[1].area.getWidth());
}

TEST (Face, WithoutPicturesTheSceneIsADuskGradient)
{
    Face face (false);
    const auto image = kittest::render (face, 1.0f);
    const auto centre = kittest::at (image, 1.0f, 480, 300);
    EXPECT_GT (centre.getRed(), centre.getGreen());
    EXPECT_GT (centre.getGreen(), centre.getBlue());
    EXPECT_GT (centre.getRed(), 25);
    const auto corner = kittest::at (image, 1.0f, 1, 542);
    EXPECT_LT (corner.getBrightness(), 0.06f);
}

TEST (Face, WordmarkIsTenUnitsHigh)
{
    Face face (false);
    // A 987 by 101 wordmark scaled to 10 units high is about 97.7 units wide, so from x 24 it ends
    // near 121.7: x 120 is inside and 123 outside, while y 13 is inside and y 6 and 19 lie above
    // and below it.
    face.wordmark = solid (987, 101, juce::Colours::white);
    for (float scale : kittest::scales)
    {
        const auto image = kittest::render (face, scale);
        EXPECT_EQ (kittest::at (image, scale, 30, 13), juce::Colours::white);
        EXPECT_EQ (kittest::at (image, scale, 30, 6), juce::Colours::black);
        EXPECT_EQ (kittest::at (image, scale, 30, 19), juce::Colours::black);
        EXPECT_EQ (kittest::at (image, scale, 24.0f + 96.0f, 13), juce::Colours::white);
        EXPECT_EQ (kittest::at (image, scale, 24.0f + 99.0f, 13), juce::Colours::black);
    }
}

// The 1x and 2x pictures are drawn as they are at scales 1 and 2; any other scale
// gets one rescaled copy, remade only when the scale moves by more than 0.001.
TEST (Scene, PictureCacheFollowsThePhysicalScale)
{
    SceneImages images;
    images.scene.image1x = solid (960, 504, juce::Colours::red);
    images.scene.image2x = solid (1920, 1008, juce::Colours::blue);
    images.scene.cache = {};
    images.scene.cacheScale = -1.0f;

    // Draws into a fresh 200 by 200 image under a uniform scale and reads the pixel at physical
    // (100, 100).
    auto drawAt = [&] (float scale) {
        juce::Image target (juce::Image::RGB, 200, 200, true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        drawScene (images, g, { 0, 40 }, vesk::palette().accent);
        return target.getPixelAt (100, 100);
    };

    EXPECT_EQ (drawAt (1.0f), juce::Colours::red);
    EXPECT_FALSE (images.scene.cache.isValid());
    EXPECT_EQ (drawAt (2.0f), juce::Colours::blue);
    EXPECT_FALSE (images.scene.cache.isValid());

    EXPECT_EQ (drawAt (1.5f), juce::Colours::blue); // made from the 2x picture
    const auto* cache = images.scene.cache.getPixelData();
    // The copy for 1.5 is 960 × 1.5 by 504 × 1.5; 1.5009 is within 0.001 of 1.5 so the same pixels
    // stay, while 1.502 is not and remakes them.
    EXPECT_EQ (images.scene.cache.getWidth(), 1440);
    EXPECT_EQ (images.scene.cache.getHeight(), 756);
    drawAt (1.5009f);
    EXPECT_EQ (images.scene.cache.getPixelData(), cache);
    drawAt (1.502f);
    EXPECT_NE (images.scene.cache.getPixelData(), cache);

    EXPECT_EQ (drawAt (0.8f), juce::Colours::red); // made from the 1x picture
    // 504 × 0.8 is 403.2, stored as a height of 403.
    EXPECT_EQ (images.scene.cache.getWidth(), 768);
    EXPECT_EQ (images.scene.cache.getHeight(), 403);

    drawAt (0.1f);
    // A scale of 0.1 records a cache scale of 0.25, so the scale used for the copy is held at that
    // lower bound.
    EXPECT_FLOAT_EQ (images.scene.cacheScale, 0.25f);
}
