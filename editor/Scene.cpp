/*
 * Draws the editor's fixed background in design units. SceneImages loads the scene and sun
 * pictures at two densities from the embedded resources and, when drawn, uses whichever matches
 * the screen's pixels per design unit, or else a copy rescaled to that density and kept until the
 * density changes. drawScene falls back to a radial dusk gradient in the accent colour when no
 * scene picture loaded. paintFace paints, in this order, the scene, the glow, the header and
 * footer bars, the separators, the wordmark and the title, each later layer covering the earlier
 * ones.
 */
#include "editor/Scene.h"

#include "editor/EmbeddedResources.h"
#include "editor/FacePlaces.h"
#include "editor/Palette.h"
#include "editor/kit/PhysicalScale.h"

#include <cmath>

namespace
{
// A missing or empty resource gives a null image, which the isValid checks in draw and drawScene
// treat as absent.
juce::Image loadPicture (const char* fileName)
{
    int size = 0;
    if (const char* data = findEmbeddedResourceByFileName (fileName, size); data != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

} // namespace

SceneImages::SceneImages()
{
    scene.image1x = loadPicture ("scene@1x.jpg");
    scene.image2x = loadPicture ("scene@2x.jpg");
    scene.position = { (float) vesk::face::scene.x, (float) vesk::face::scene.y };
    scene.size = { (float) vesk::face::scene.width, (float) vesk::face::scene.height };
    sun.image1x = loadPicture ("sun@1x.jpg");
    sun.image2x = loadPicture ("sun@2x.jpg");
    sun.position = { (float) vesk::face::sun.x, (float) vesk::face::sun.y };
    sun.size = { (float) vesk::face::sun.width, (float) vesk::face::sun.height };
}

// Picks one picture for the current screen density, then draws it through a transform that maps
// its pixels onto the pair's design size, so any of the three sources lands on the same rectangle.
void SceneImages::draw (Pair& pair, juce::Graphics& g, juce::Point<float> offset, float opacity)
{
    // Nothing is drawn when both pictures failed to load or the pair is fully transparent.
    if ((! pair.image1x.isValid() && ! pair.image2x.isValid()) || opacity <= 0.0f)
        return;

    const float s = veskkit::physicalScale (g);
    juce::Image picture;
    // Exact densities of 1 and 2 use the loaded pictures as they are, within a small tolerance for
    // float rounding.
    if (pair.image1x.isValid() && std::abs (s - 1.0f) < 0.001f)
        picture = pair.image1x;
    else if (pair.image2x.isValid() && std::abs (s - 2.0f) < 0.001f)
        picture = pair.image2x;
    else
    {
        // The rescaled copy is rebuilt only when the density changes; cacheScale starts at -1 so
        // the first fractional density always builds it.
        if (! pair.cache.isValid() || std::abs (s - pair.cacheScale) > 0.001f)
        {
            // Above density 1 the denser picture is preferred as the source, so upscaling the
            // smaller one is avoided; otherwise the 1x one, or the 2x when only that loaded.
            const auto& source = (s > 1.0f && pair.image2x.isValid()) ? pair.image2x
                                                                      : (pair.image1x.isValid() ? pair.image1x : pair.image2x);
            // At density 1.5 a scene 960 units wide becomes a 1440-pixel copy; jmax keeps each
            // side at least one pixel.
            pair.cache = source.rescaled (juce::jmax (juce::roundToInt (s * pair.size.x), 1),
                                          juce::jmax (juce::roundToInt (s * pair.size.y), 1),
                                          juce::Graphics::highResamplingQuality);
            pair.cacheScale = s;
        }
        picture = pair.cache;
    }

    // True when one picture pixel lands on one screen pixel, in which case the cheap low-quality
    // resampling loses nothing.
    const bool oneToOne = std::abs ((float) picture.getWidth() / pair.size.x - s) < 0.001f;
    g.setImageResamplingQuality (oneToOne ? juce::Graphics::lowResamplingQuality : juce::Graphics::mediumResamplingQuality);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    g.drawImageTransformed (picture,
                            juce::AffineTransform::scale (pair.size.x / (float) picture.getWidth())
                                .translated (pair.position.x - offset.x, pair.position.y - offset.y),
                            false);
    // Opacity is set back so the layers painted after this one are not faded.
    g.setOpacity (1.0f);
}

void drawScene (SceneImages& images, juce::Graphics& g, juce::Point<float> offset, juce::Colour accent)
{
    // A loaded scene picture replaces the gradient entirely.
    if (images.scene.image1x.isValid() || images.scene.image2x.isValid())
    {
        images.draw (images.scene, g, offset, 1.0f);
        return;
    }

    const float ox = offset.x, oy = offset.y;
    // A radial gradient centred on duskCentre, reaching the darkest colour at the distance of the
    // scene's bottom-left corner, with a darker accent stop at 55 % of the way out.
    juce::ColourGradient dusk (accent.withMultipliedBrightness (0.3f).withMultipliedSaturation (0.85f),
                               (float) vesk::face::duskCentre.x - ox, (float) vesk::face::duskCentre.y - oy, juce::Colour (0xff07070a), -ox, (float) vesk::face::scene.bottom() - oy, true);
    dusk.addColour (0.55, accent.withMultipliedBrightness (0.1f));
    g.setGradientFill (dusk);
    g.fillRect (vesk::face::bounds (vesk::face::scene).toFloat() - offset);
}

void drawGlow (juce::Graphics& g, juce::Point<float> offset)
{
    // The saved state restores the transform and fill after the scaled ellipse, so later drawing
    // is not distorted.
    juce::Graphics::ScopedSaveState state (g);
    juce::ColourGradient glow (juce::Colours::black.withAlpha (0.7f), 0.0f, 0.0f, juce::Colours::black.withAlpha (0.0f), 1.0f,
                               0.0f, true);
    glow.addColour (0.62, juce::Colours::black.withAlpha (0.48f));
    // The unit circle filled below is stretched to an ellipse 432 by about 141 design units,
    // centred at sunDisc.x and 99.52 less the offset; the radial gradient fades from 70 % black at
    // its centre to clear at its rim.
    g.addTransform (juce::AffineTransform::scale (216.00002f, 70.56f).translated ((float) vesk::face::sunDisc.x - offset.x, 99.52f - offset.y));
    g.setGradientFill (glow);
    g.fillEllipse (-1.0f, -1.0f, 2.0f, 2.0f);
}

namespace vesk
{
// Tries the title size from 9.5 downward in steps of 0.25 until the bold word plus a space and the
// regular word fit the title block, stopping at 7.5 even if they still overflow.
TextRunList buildTitleRuns (const FontPair& fonts)
{
    const auto block = vesk::face::bounds (vesk::face::title).toFloat();
    float s = 9.5f;
    for (;;)
    {
        const auto bold = makeFont (fonts, true, s, 0.1f);
        const auto regular = makeFont (fonts, false, s, 0.1f);
        if (bold.getStringWidthFloat ("TAVELORN ") + regular.getStringWidthFloat ("KIRVANE") + block.getX() <= block.getRight())
            break;
        s -= 0.25f;
        if (s <= 7.5f)
        {
            s = 7.5f;
            break;
        }
    }

    const auto& pal = vesk::palette();
    const auto bold = makeFont (fonts, true, s, 0.1f);
    const auto regular = makeFont (fonts, false, s, 0.1f);
    // The bold width is rounded up and one unit added, so the bold run's box never clips its last
    // letter.
    const float bw = std::ceil (bold.getStringWidthFloat ("TAVELORN"));

    TextRunList runs;
    runs.add ("TAVELORN", bold, block.withWidth (bw + 1.0f), pal.textBright, juce::Justification::centredLeft, false);
    // The regular word starts one space-width after the bold run's box.
    const float x2 = block.getX() + bw + 1.0f + regular.getStringWidthFloat (" ");
    runs.add ("KIRVANE", regular, block.withLeft (x2), pal.textDim, juce::Justification::centredLeft, false);
    return runs;
}

// The face is painted fresh on each call in fixed back-to-front order, so a later layer covers an
// earlier one where they meet.
void paintFace (juce::Graphics& g, SceneImages& images, const FontPair& fonts, const juce::Image& wordmark)
{
    const auto& pal = vesk::palette();
    drawScene (images, g, {}, pal.accent);
    drawGlow (g, {});

    g.setColour (pal.bar);
    g.fillRect (vesk::face::bounds (vesk::face::header));
    g.fillRect (vesk::face::bounds (vesk::face::footer));

    // Separators are a translucent white, so they show lighter against whatever lies beneath them.
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    for (const auto& separator : vesk::face::separators)
        g.fillRect (vesk::face::bounds (separator));

    if (wordmark.isValid())
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const float h = (float) vesk::face::wordmarkHeight;
        // The wordmark keeps its own aspect ratio at the fixed wordmarkHeight; isValid above also
        // rules out a zero height here.
        const float w = h * (float) wordmark.getWidth() / (float) wordmark.getHeight();
        const auto at = vesk::face::point (vesk::face::wordmark);
        g.drawImage (wordmark, { at.x, at.y, w, h }, juce::RectanglePlacement::stretchToFit, false);
    }

    buildTitleRuns (fonts).drawPlain (g);
}
} // namespace vesk
