/*
 * Builds the animated parts of the face as views that precompute per-pixel images at the current
 * physical scale, then blend or warp them into frames cached per state. SunView and HazeView
 * rebuild their base images and masks only when the scale or their bounds change, LogoView only
 * when the scale changes; a rebuild drops every cached frame. SunView blends a plain and a sun-lit
 * face through a mask, HazeView displaces and tints an extended copy of the face with per-phase
 * fields, and LogoView composes a halo, cut letters and a caption over the face. Each frame is
 * made at device resolution and drawn back through drawFrame.
 */
#include "editor/motion/MotionViews.h"

#include "editor/FaceLayout.h"
#include "editor/Palette.h"
#include "editor/kit/PhysicalScale.h"

#include <cmath>

namespace motion
{
namespace
{
// The face under a view whose top-left lies at offset on the face, at s pixels per unit.
juce::Image faceUnder (SceneImages* images, int width, int height, float s, juce::Point<float> offset, bool glow)
{
    // Cleared and at least 1 x 1, so an empty view still yields a valid image; the scale transform
    // lets drawScene and drawGlow work in drawing units.
    juce::Image image (juce::Image::RGB, juce::jmax (width, 1), juce::jmax (height, 1), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (s));
    if (images != nullptr)
        drawScene (*images, g, offset, vesk::palette().accent);
    if (glow)
        drawGlow (g, offset);
    return image;
}

void drawFrame (juce::Graphics& g, const juce::Image& frame, float s)
{
    // Frames already have one pixel per device pixel, so scaling by 1/s maps them back one to one
    // and the cheapest resampling suffices.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (frame, juce::AffineTransform::scale (1.0f / s), false);
}

// Whether the view's scale or bounds moved since its images were made; if so, notes
// the new ones and the view's size in physical pixels.
bool geometryChanged (const juce::Component& view, float s, float& lastScale, juce::Rectangle<int>& lastBounds,
                      int& pixelWidth, int& pixelHeight)
{
    // A scale change under 0.001 counts as none, so tiny float differences between paints do not
    // rebuild everything.
    if (std::abs (s - lastScale) < 0.001f && view.getBounds() == lastBounds)
        return false;
    lastScale = s;
    lastBounds = view.getBounds();
    // Rounded physical size, at least 1: a 101 x 40 view at s = 1.5 gives 152 x 60 pixels.
    pixelWidth = juce::jmax (juce::roundToInt ((float) view.getWidth() * s), 1);
    pixelHeight = juce::jmax (juce::roundToInt ((float) view.getHeight() * s), 1);
    return true;
}

std::uint8_t toByte (double v)
{
    // Rounds and clamps to 0..255, so blends that overshoot saturate instead of wrapping.
    return (std::uint8_t) juce::jlimit (0, 255, juce::roundToInt (v));
}

constexpr double twoPi = juce::MathConstants<double>::twoPi;

// TAVELORN in path units (x 27..333, cap top 18, baseline 52); made by
// resources/logo/make_logo_path.py.
const char* const logoPathData =
    "M27.00 18.00 L60.00 18.00 L60.00 27.00 L48.00 27.00 L48.00 52.00 L39.00 52.00 L39.00 27.00 L27.00 27.00 Z "
    "M62.00 52.00 L76.00 18.00 L86.00 18.00 L100.00 52.00 L90.40 52.00 L87.60 45.00 L74.40 45.00 L71.60 52.00 Z "
    "M76.80 38.50 L85.20 38.50 L81.00 27.50 Z "
    "M98.88 18.00 L109.38 18.00 L113.15 32.32 L112.46 33.52 L112.01 34.82 L111.80 36.18 L111.83 37.56 L112.12 38.91 L112.64 40.18 L113.39 41.34 L114.33 42.35 L115.44 43.17 L116.68 43.77 L118.01 44.14 L119.38 44.27 L120.75 44.14 L122.08 43.77 L123.32 43.17 L124.43 42.35 L125.37 41.34 L126.12 40.18 L126.64 38.91 L126.93 37.56 L126.96 36.18 L126.75 34.82 L126.30 33.52 L125.61 32.32 L129.38 18.00 L139.88 18.00 L124.38 52.00 L114.38 52.00 Z "
    "M145.10 18.00 L177.10 18.00 L177.10 26.50 L154.60 26.50 L154.60 30.80 L174.10 30.80 L174.10 39.20 L154.60 39.20 L154.60 43.50 L177.10 43.50 L177.10 52.00 L145.10 52.00 Z "
    "M182.33 18.00 L191.83 18.00 L191.83 43.50 L211.33 43.50 L211.33 52.00 L182.33 52.00 Z "
    "M254.55 35.00 L254.39 37.31 L253.90 39.58 L253.11 41.77 L252.01 43.85 L250.63 45.78 L248.99 47.52 L247.12 49.04 L245.05 50.33 L242.82 51.35 L240.47 52.10 L238.03 52.55 L235.55 52.70 L233.07 52.55 L230.63 52.10 L228.28 51.35 L226.05 50.33 L223.99 49.04 L222.12 47.52 L220.48 45.78 L219.10 43.85 L218.00 41.77 L217.20 39.58 L216.71 37.31 L216.55 35.00 L216.71 32.69 L217.20 30.42 L218.00 28.23 L219.10 26.15 L220.48 24.22 L222.12 22.48 L223.99 20.96 L226.05 19.67 L228.28 18.65 L230.63 17.90 L233.07 17.45 L235.55 17.30 L238.03 17.45 L240.47 17.90 L242.82 18.65 L245.05 19.67 L247.12 20.96 L248.99 22.48 L250.63 24.22 L252.01 26.15 L253.11 28.23 L253.90 30.42 L254.39 32.69 Z "
    "M244.87 33.90 L244.63 32.83 L244.24 31.79 L243.69 30.80 L243.01 29.89 L242.20 29.06 L241.27 28.34 L240.25 27.73 L239.15 27.24 L237.98 26.89 L236.78 26.67 L235.55 26.60 L234.33 26.67 L233.12 26.89 L231.95 27.24 L230.85 27.73 L229.83 28.34 L228.91 29.06 L228.09 29.89 L227.41 30.80 L226.87 31.79 L226.47 32.83 L226.23 33.90 L226.15 35.00 L226.23 36.10 L226.47 37.17 L226.87 38.21 L227.41 39.20 L228.09 40.11 L228.91 40.94 L229.83 41.66 L230.85 42.27 L231.95 42.76 L233.12 43.11 L234.33 43.33 L235.55 43.40 L236.78 43.33 L237.98 43.11 L239.15 42.76 L240.25 42.27 L241.27 41.66 L242.20 40.94 L243.01 40.11 L243.69 39.20 L244.24 38.21 L244.63 37.17 L244.87 36.10 L244.95 35.00 Z "
    "M259.78 52.00 L259.78 18.00 L279.78 18.00 L281.87 18.21 L283.89 18.82 L285.75 19.81 L287.38 21.15 L288.71 22.78 L289.71 24.64 L290.32 26.65 L290.53 28.75 L290.32 30.85 L289.71 32.86 L288.71 34.72 L287.38 36.35 L285.75 37.69 L283.89 38.68 L281.87 39.29 L279.78 39.50 L292.78 52.00 L282.28 52.00 L272.28 39.50 L269.28 39.50 L269.28 52.00 Z "
    "M269.28 31.50 L279.78 31.50 L280.83 31.29 L281.72 30.69 L282.32 29.80 L282.53 28.75 L282.32 27.70 L281.72 26.81 L280.83 26.21 L279.78 26.00 L269.28 26.00 Z "
    "M298.00 52.00 L298.00 18.00 L307.50 18.00 L323.50 36.00 L323.50 18.00 L333.00 18.00 L333.00 52.00 L323.50 52.00 L307.50 34.00 L307.50 52.00 Z";
} // namespace

// Copies the pixels as packed R, G, B bytes, row by row, so the per-pixel loops can reach pixel p
// at 3 * p without locking a bitmap each time.
std::vector<std::uint8_t> toRgbBytes (const juce::Image& image)
{
    std::vector<std::uint8_t> bytes ((size_t) (image.getWidth() * image.getHeight() * 3));
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    size_t n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            bytes[n++] = c.getRed();
            bytes[n++] = c.getGreen();
            bytes[n++] = c.getBlue();
        }
    return bytes;
}

//==============================================================================
SunView::SunView (SceneImages* i) : images (i)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

SunView::~SunView() = default;

void SunView::prepare (float s)
{
    if (! geometryChanged (*this, s, lastScale, lastBounds, pixelWidth, pixelHeight))
        return;

    const juce::Point<float> offset ((float) getX(), (float) getY());

    // Two renders of the face under the view, without and with the sun image on top; every frame
    // is a blend between them.
    auto base = faceUnder (images, pixelWidth, pixelHeight, s, offset, false);
    auto lit = base.createCopy();
    if (images != nullptr)
    {
        juce::Graphics g (lit);
        g.addTransform (juce::AffineTransform::scale (s));
        images->draw (images->sun, g, offset, 1.0f);
    }
    baseRgb = toRgbBytes (base);
    litRgb = toRgbBytes (lit);

    // One weight per pixel, sampled at the pixel centre in face units. The distance to sunDisc is
    // scaled by 90 across and by 76 above or 26 below its centre, an oval reaching further up than
    // down; a smoothstep from r = 0.3 to 1 fades it, and 40 times that, capped at 1, keeps the
    // weight at 1 until close to r = 1, where it drops to 0.
    mask.assign ((size_t) (pixelWidth * pixelHeight), 0.0f);
    for (int i = 0; i < pixelHeight; ++i)
        for (int j = 0; j < pixelWidth; ++j)
        {
            const double X = offset.x + (j + 0.5) / s, Y = offset.y + (i + 0.5) / s;
            const double dx = (X - vesk::face::sunDisc.x) / 90.0;
            const double Yc = Y - vesk::face::sunDisc.y;
            const double dy = Yc < 0.0 ? Yc / 76.0 : Yc / 26.0;
            const double r = std::sqrt (dx * dx + dy * dy);
            const double q = juce::jlimit (0.0, 1.0, (r - 0.3) / 0.7);
            mask[(size_t) (i * pixelWidth + j)] = (float) juce::jmin (40.0 * (1.0 - q * q * (3.0 - 2.0 * q)), 1.0);
        }

    // Cached frames were made for the old geometry, so all are dropped.
    for (auto& f : frames)
        f = {};
}

juce::Image SunView::renderFrame (int k) const
{
    juce::Image image (juce::Image::RGB, pixelWidth, pixelHeight, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    // Frame k adds the lit face at k / 24 of the mask weight: k = 12 where the mask is 1 puts each
    // channel halfway between base and lit.
    const double amount = k / 24.0;
    for (int i = 0; i < pixelHeight; ++i)
        for (int j = 0; j < pixelWidth; ++j)
        {
            const size_t p = (size_t) (i * pixelWidth + j);
            const double w = amount * mask[p];
            // Linear blend per channel from the base byte toward the lit byte by w.
            auto channel = [&] (int c) { return toByte (baseRgb[3 * p + (size_t) c] + (litRgb[3 * p + (size_t) c] - baseRgb[3 * p + (size_t) c]) * w); };
            reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (j, i))->setARGB (255, channel (0), channel (1), channel (2));
        }
    return image;
}

void SunView::paint (juce::Graphics& g)
{
    const float s = veskkit::physicalScale (g);
    prepare (s);
    // frame is clamped into range; each frame is rendered on first use and kept until the geometry
    // changes.
    const int k = juce::jlimit (0, frameCount - 1, frame);
    if (! frames[(size_t) k].isValid())
        frames[(size_t) k] = renderFrame (k);
    drawFrame (g, frames[(size_t) k], s);
}

//==============================================================================
HazeView::HazeView (SceneImages* i) : images (i)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

HazeView::~HazeView() = default;

void HazeView::setLevel (float newLevel, double newPhase)
{
    // Level is quantised to 0..levels and phase taken from its fractional part into 0..phases - 1,
    // so phases of 2.3 and -0.7 both fall at 0.3 of the cycle.
    const int L = juce::roundToInt (juce::jlimit (0.0f, 1.0f, newLevel) * (float) levels);
    const int P = juce::jlimit (0, phases - 1, (int) std::floor ((newPhase - std::floor (newPhase)) * phases));
    // At level 0 the plain frame shows whatever the phase, so a phase change alone is neither
    // stored nor repainted then.
    if (L != level || (P != phase && L != 0))
    {
        level = L;
        phase = P;
        repaint();
    }
}

void HazeView::prepare (float s)
{
    if (! geometryChanged (*this, s, lastScale, lastBounds, pixelWidth, pixelHeight))
        return;

    // margin is 6 units in pixels; the face is rendered that much larger on every side, so
    // displaced samples near the view's edge still read face pixels.
    margin = juce::roundToInt (6.0f * s);
    extendedWidth = pixelWidth + 2 * margin;
    extendedHeight = pixelHeight + 2 * margin;

    const float bx = (float) getX(), by = (float) getY();
    // The offset moves 6 units up and left, matching the margin, so pixel (margin, margin) of the
    // extended face is the view's top-left.
    auto extended = faceUnder (images, extendedWidth, extendedHeight, s, { bx - 6.0f, by - 6.0f }, false);
    baseRgb = toRgbBytes (extended);
    // The extended face cropped back to the view, shown unwarped at level 0.
    plainFrame = extended.getClippedImage ({ margin, margin, pixelWidth, pixelHeight }).createCopy();

    const size_t n = (size_t) (pixelWidth * pixelHeight);
    glowMask.assign (n, 0.0f);
    beamMask.assign (n, 0.0f);
    const double w = getWidth(), h = getHeight();
    for (int i = 0; i < pixelHeight; ++i)
        for (int j = 0; j < pixelWidth; ++j)
        {
            const double X = bx + (j + 0.5) / s, Y = by + (i + 0.5) / s;
            // edge goes from 0 at the view's border to 1 at 10 units in, through a smoothstep, so
            // both masks die out toward the borders.
            const double edge = juce::jlimit (0.0, 1.0, juce::jmin (X - bx, bx + w - X, juce::jmin (Y - by, by + h - Y)) / 10.0);
            const double fade = edge * edge * (3.0 - 2.0 * edge);
            const double gx = (X - vesk::face::sunDisc.x) / 64.0;
            // glowMask, which scales the displacement: a horizontal Gaussian of width 64 around
            // sunDisc.x over a floor of 0.35, decaying by 22 units per e-fold below y 278.
            glowMask[(size_t) (i * pixelWidth + j)] =
                (float) ((0.65 * std::exp (-gx * gx) + 0.35) * std::exp (-juce::jmax (Y - 278.0, 0.0) / 22.0) * fade);
            // beamMask, which scales the tint: its width grows by 1.6 per unit below y 282 from 2,
            // it fades in between y 279 and 283 and decays by 9 units per e-fold below y 285.
            const double P = Y - 282.0;
            const double u = juce::jlimit (0.0, 1.0, (P + 3.0) / 4.0);
            const double bxr = (X - vesk::face::sunDisc.x) / (1.6 * juce::jmax (P, 0.0) + 2.0);
            beamMask[(size_t) (i * pixelWidth + j)] =
                (float) (std::exp (-bxr * bxr) * std::exp (-juce::jmax (P - 3.0, 0.0) / 9.0) * u * u * (3.0 - 2.0 * u) * fade);
        }

    // Frames and phase fields depend on the pixel grid, so both caches are emptied.
    for (auto& f : frames)
        f = {};
    for (auto& field : phaseFields)
        field = {};
}

const HazeView::PhaseField& HazeView::phaseField (int p)
{
    auto& field = phaseFields[(size_t) p];
    // Fields are built lazily per phase; an empty xShift marks one not built since the last
    // prepare.
    if (! field.xShift.empty())
        return field;

    const size_t n = (size_t) (pixelWidth * pixelHeight);
    field.xShift.resize (n);
    field.yShift.resize (n);
    field.tint.resize (n);
    // e is the phase as a fraction of a 12-step cycle; each term is a sinusoid in face coordinates
    // shifted by e, so successive phases move the pattern.
    const double e = p / 12.0;
    const double bx = getX(), by = getY();
    for (int i = 0; i < pixelHeight; ++i)
        for (int j = 0; j < pixelWidth; ++j)
        {
            // Reads lastScale, so prepare must have run for this geometry first; paint calls them
            // in that order.
            const double X = bx + (j + 0.5) / lastScale, Y = by + (i + 0.5) / lastScale;
            const double u = std::sin (twoPi * (X / 31.0 + e));
            const size_t k = (size_t) (i * pixelWidth + j);
            field.xShift[k] = (float) (0.65 * std::sin (1.3 * u + twoPi * (Y / 5.5 - e))
                                       + 0.35 * std::sin (twoPi * (Y / 2.9 - 2.0 * e) + X / 9.0));
            field.yShift[k] = (float) (0.45 * std::sin (twoPi * (Y / 6.5 + X / 17.0 - e)));
            // tint stays within 0.24..1.0, xShift within -1..1 and yShift within -0.45..0.45, so a
            // and glowMask set the largest displacement.
            field.tint[k] = (float) (0.38 * std::sin (twoPi * (Y / 3.4 - e) + X / 7.0) + 0.62);
        }
    return field;
}

const juce::Image& HazeView::getFrame (int p, int l)
{
    // Frames for levels 1..levels sit at (l - 1) + levels * p; level 0 never comes here, since
    // paint shows plainFrame for it.
    auto& image = frames[(size_t) ((l - 1) + levels * p)];
    if (image.isValid())
        return image;

    const auto& field = phaseField (p);
    // a is the peak displacement in pixels, scaled by lastScale so it covers the same face
    // distance at any scale: 4.4 pixels at level 6 and s = 2. b is the tint strength, 0.42 at
    // level 6.
    const double a = (l / 6.0) * 2.2 * lastScale;
    const double b = (l / 6.0) * 0.42;
    const double tintChannel[3] = { tint.getRed() / 255.0, tint.getGreen() / 255.0, tint.getBlue() / 255.0 };

    image = juce::Image (juce::Image::RGB, pixelWidth, pixelHeight, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const int ew = extendedWidth, eh = extendedHeight;
    for (int i = 0; i < pixelHeight; ++i)
        for (int j = 0; j < pixelWidth; ++j)
        {
            const size_t k = (size_t) (i * pixelWidth + j);
            const double o = a * glowMask[k];
            // Source position in the extended face; the margin aligns the view onto it, and the
            // clamp with the ew - 2 and eh - 2 limits keeps the 2 x 2 neighbourhood inside the
            // buffer.
            const double sx = juce::jlimit (0.0, (double) (ew - 1), o * field.xShift[k] + j + margin);
            const double sy = juce::jlimit (0.0, (double) (eh - 1), o * field.yShift[k] + i + margin);
            const int x0 = juce::jmin ((int) std::floor (sx), ew - 2);
            const int y0 = juce::jmin ((int) std::floor (sy), eh - 2);
            const double fx = sx - x0, fy = sy - y0;
            const double t = b * beamMask[k] * field.tint[k];
            std::uint8_t out[3];
            for (int c = 0; c < 3; ++c)
            {
                auto at = [&] (int x, int y) { return (double) baseRgb[(size_t) ((y * ew + x) * 3 + c)]; };
                // Bilinear interpolation of the four neighbours, with fx and fy the fractional
                // offsets.
                const double top = at (x0, y0) + (at (x0 + 1, y0) - at (x0, y0)) * fx;
                const double bottom = at (x0, y0 + 1) + (at (x0 + 1, y0 + 1) - at (x0, y0 + 1)) * fx;
                const double sample = top + (bottom - top) * fy;
                // Lightens toward white in proportion to t times that tint channel: with t = 0.5
                // and a channel of 1, a sample of 55 becomes 155; a channel of 0 leaves the sample
                // as it was.
                out[c] = toByte (255.0 - (255.0 - sample) * (1.0 - t * tintChannel[c]));
            }
            reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (j, i))->setARGB (255, out[0], out[1], out[2]);
        }
    return image;
}

void HazeView::paint (juce::Graphics& g)
{
    const float s = veskkit::physicalScale (g);
    prepare (s);
    // Level 0 draws the unwarped plainFrame; other levels the frame for the current phase, built
    // on first use.
    drawFrame (g, level == 0 ? plainFrame : getFrame (phase, level), s);
}

//==============================================================================
LogoPaths::LogoPaths()
{
    // Even-odd filling, so inner contours cut holes in the letters.
    letters = juce::Drawable::parseSVGPath (logoPathData);
    letters.setUsingNonZeroWinding (false);
    // The dot is a separate 24-sided polygon, drawn apart from the letters with its own gradient
    // in drawLetters.
    dot.addPolygon ({ 119.38f, 36.67f }, 24, 5.34f, 0.0f);
}

LogoView::LogoView (SceneImages* i, const vesk::FontPair* f, const juce::String& t) : images (i), fonts (f), text (t)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

LogoView::~LogoView() = default;

void LogoView::render (float s)
{
    lastScale = s;
    const int pw = juce::jmax (juce::roundToInt ((float) getWidth() * s), 1);
    const int ph = juce::jmax (juce::roundToInt ((float) getHeight() * s), 1);
    const float bx = (float) getX(), by = (float) getY();
    // c and d move path units into view-local units, so path point (0, 0) lands at face point
    // (300, 52).
    const float c = 300.0f - bx, d = 52.0f - by;
    const auto accent = vesk::palette().accent;

    baseImage = faceUnder (images, pw, ph, s, { bx, by }, true);

    // The halo: the letters drawn small and blown up, which blurs them.
    {
        // The halo is drawn at a sixth of the pixel size, at least 2 pixels each way, then scaled
        // up with high-quality resampling, which blurs it: a 600 x 120 image gives a 100 x 20
        // halo.
        const int hw = pw / 6 >= 3 ? pw / 6 : 2;
        const int hh = ph / 6 >= 3 ? ph / 6 : 2;
        juce::Image small (juce::Image::ARGB, hw, hh, true);
        juce::Graphics g (small);
        g.addTransform (juce::AffineTransform::scale (s / 6.0f));
        const auto at = juce::AffineTransform::translation (c, d);
        g.setColour (accent);
        g.fillPath (paths.letters, at);
        juce::Path outline;
        // A 6-unit rounded stroke around the letters, filled at 55% alpha, spreads the halo beyond
        // the letter shapes.
        juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (outline, paths.letters);
        g.setColour (accent.withAlpha (0.55f));
        g.fillPath (outline, at);
        haloImage = small.rescaled (pw, ph, juce::Graphics::highResamplingQuality);
        // Converted to ARGB so its pixels can be read as PixelARGB below.
        haloImage = haloImage.convertedToFormat (juce::Image::ARGB);
    }

    // The cut runs through the halo too.
    {
        // A mask of the letters inside a band 2 * cutHeight tall around cutCentre; each halo pixel
        // keeps 1 - mask of its alpha, so the halo is removed where the letters cross that band.
        juce::Image cut (juce::Image::SingleChannel, pw, ph, true);
        {
            juce::Graphics g (cut);
            g.addTransform (juce::AffineTransform::scale (s));
            juce::Path band;
            band.addRectangle (c - 20.0f, d + paths.cutCentre - paths.cutHeight, 400.0f, 2.0f * paths.cutHeight);
            g.reduceClipRegion (band);
            g.setColour (juce::Colours::white);
            g.fillPath (paths.letters, juce::AffineTransform::translation (c, d));
        }
        const juce::Image::BitmapData cutData (cut, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData haloData (haloImage, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
            {
                const auto a = *cutData.getPixelPointer (x, y);
                if (a > 0)
                    reinterpret_cast<juce::PixelARGB*> (haloData.getPixelPointer (x, y))->multiplyAlpha (1.0f - (float) a / 255.0f);
            }
    }

    // Cached frames hold the old halo and letters, so all are dropped.
    for (auto& f : frames)
        f = {};

    // The sharp letters over transparent pixels, laid over each frame in paint.
    letterImage = juce::Image (juce::Image::ARGB, pw, ph, true);
    juce::Graphics g (letterImage);
    g.addTransform (juce::AffineTransform::scale (s));
    drawLetters (g, { c, d }, accent);
}

void LogoView::drawLetters (juce::Graphics& g, juce::Point<float> origin, juce::Colour accent) const
{
    const float c = origin.x, d = origin.y;
    // Clip rectangles above and below a gap cutHeight tall centred on cutCentre, so letters and
    // shadow are left out in the gap; the halo band cut in render is twice that height.
    const juce::Rectangle<float> parts[2] = {
        { c - 20.0f, d - 20.0f, 400.0f, paths.cutCentre - paths.cutHeight / 2.0f + 20.0f },
        { c - 20.0f, d + paths.cutCentre + paths.cutHeight / 2.0f, 400.0f, 100.0f },
    };
    for (const auto& part : parts)
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRectangle (part);
        g.reduceClipRegion (clip);

        // A dark copy offset by (0.8, 1.8) units forms a drop shadow, clipped like the letters.
        g.setColour (juce::Colours::black.withAlpha (0.65f));
        g.fillPath (paths.letters, juce::AffineTransform::translation (c + 0.8f, d + 1.8f));

        // Vertical gradient from the cap top to the baseline, with a third stop at 55%.
        juce::ColourGradient face (juce::Colour (0xfffff7ee), 0.0f, d + paths.baseline - paths.capHeight,
                                   juce::Colour (0xfff0d2b8), 0.0f, d + paths.baseline, false);
        face.addColour (0.55, juce::Colour (0xfffbe9da));
        g.setGradientFill (face);
        g.fillPath (paths.letters, juce::AffineTransform::translation (c, d));
    }

    // Drawn after each clip's saved state is restored, so the dot is not cut.
    if (! paths.dot.isEmpty())
    {
        const auto bounds = paths.dot.getBounds().translated (c, d);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffd25a), 0.0f, bounds.getY(), accent, 0.0f,
                                                 bounds.getBottom(), false));
        g.fillPath (paths.dot, juce::AffineTransform::translation (c, d));
    }
}

vesk::TextRunList LogoView::buildTextRuns() const
{
    vesk::TextRunList list;
    const vesk::FontPair none;
    // The caption box is given in view-local units and spans face x 300..660.
    list.add (text, vesk::makeFont (fonts != nullptr ? *fonts : none, true, 18.0f, 0.04f),
              { 300.0f - (float) getX(), 126.0f - (float) getY(), 360.0f, 20.0f },
              vesk::palette().textBright.withAlpha (0.8f), juce::Justification::centred, false);
    return list;
}

void LogoView::paint (juce::Graphics& g)
{
    const float s = veskkit::physicalScale (g);
    // A bounds change alone does not rebuild the images here; only the scale does.
    if (std::abs (s - lastScale) > 0.001f)
        render (s);

    // Each frame is composed once: a copy of the face, the halo at an opacity set by k, then the
    // letters and the caption.
    const int k = juce::jlimit (0, frameCount - 1, frame);
    auto& image = frames[(size_t) k];
    if (! image.isValid())
    {
        image = baseImage.createCopy();
        juce::Graphics fg (image);
        // Halo opacity is 0.5 * (0.85 + 0.3 * k / 8), clamped to 0..1: 0.425 at k = 0 and 0.575 at
        // k = 8.
        fg.setOpacity (juce::jlimit (0.0f, 1.0f, 0.5f * (0.85f + 0.3f * (float) k / 8.0f)));
        fg.drawImageAt (haloImage, 0, 0);
        fg.setOpacity (1.0f);
        fg.drawImageAt (letterImage, 0, 0);
        // The caption is laid out in drawing units while the image is in pixels, hence the scale.
        fg.addTransform (juce::AffineTransform::scale (s));
        buildTextRuns().drawPlain (fg);
    }
    drawFrame (g, image, s);
}
} // namespace motion
