/*
 * Keeps a falling peak level per channel in dB, turns it into a count of lit LEDs, and repaints
 * only the LEDs and text that change. Something outside calls setLevels with linear peaks and the
 * elapsed time; it updates levelL, levelR and displayLevel, compares lit counts and level text
 * before and after, and marks just the differing strips dirty. paint redraws from those same
 * fields, so paint, layoutTexts and the repaint areas must agree on rowY and ledX.
 */
#include "editor/kit/LedMeter.h"

#include <cmath>

namespace vesk
{
LedMeter::LedMeter (const FontPair* f, const juce::String& n) : fonts (f), name (n)
{
    // The meter takes no clicks, so they reach whatever lies under it; it can be opaque because
    // paint fills its whole area first.
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
}

int LedMeter::litCount (float levelDb)
{
    // Maps -48..0 dB linearly onto 0..ledCount and rounds: -24 dB gives 0.5 * 16 = 8 LEDs, -100 dB
    // clamps to 0 and anything above 0 dB to 16.
    return juce::roundToInt (juce::jlimit (0.0f, 1.0f, (levelDb + 48.0f) / 48.0f) * (float) ledCount);
}

void LedMeter::setLevels (float peakL, float peakR, double elapsedSeconds)
{
    // Snapshot before the update, so only what differs afterwards is repainted.
    const int old[2] = { litCount (levelL), litCount (levelR) };
    const auto oldText = levelText();
    // How far a level may drop in this call: at 26 dB per second, 0.1 s allows 2.6 dB.
    const auto fall = (float) (elapsedSeconds * (double) fallDbPerSecond);

    auto follow = [fall] (float& level, float peak) {
        // A zero or negative peak, or one under -100 dB, becomes the -100 dB floor; a peak of 0.5
        // gives about -6.02 dB.
        const float target = peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -100.0f) : -100.0f;
        // Rises jump straight to the target; falls move at most fall dB per call and stop at the
        // target.
        level = target >= level ? target : juce::jmax (level - fall, target);
    };
    follow (levelL, peakL);
    follow (levelR, peakR);
    displayLevel = juce::jmax (levelR, levelL);

    const int now[2] = { litCount (levelL), litCount (levelR) };
    for (int i = 0; i < 2; ++i)
    {
        if (now[i] == old[i])
            continue;
        // The strip from LED lo to LED hi - 1 covers every LED that switched either way: going
        // from 5 to 9 lit touches LEDs 5..8. The 3-pixel pad around the 4-pixel dots, with floor
        // and ceil, keeps their antialiased edges inside the area.
        const int lo = juce::jmin (old[i], now[i]);
        const int hi = juce::jmax (old[i], now[i]);
        const float y = rowY (i);
        const int left = (int) std::floor (ledX (lo) - 3.0f);
        const int right = (int) std::ceil (ledX (hi - 1) + 3.0f);
        const int top = (int) std::floor (y - 3.0f);
        const int bottom = (int) std::ceil (y + 3.0f);
        repaint (left, top, right - left, bottom - top);
    }

    // Repaints the level text only when its one-decimal string changes, in the same strip
    // layoutTexts puts it in.
    if (levelText() != oldText)
        repaint (juce::Rectangle<float> (0.0f, (float) getHeight() - 15.0f, (float) getWidth(), 13.0f)
                     .getSmallestIntegerContainer());
}

juce::String LedMeter::levelText() const
{
    // Levels at or below -48.5 dB, the -100 dB floor included, read -INF DB; above that one
    // decimal is shown, as in -6.0 DB.
    if (displayLevel <= -48.5f)
        return "-INF DB";
    return juce::String (displayLevel, 1) + " DB";
}

void LedMeter::paint (juce::Graphics& g)
{
    const auto& pal = vesk::palette();
    g.fillAll (pal.bar);

    const auto clip = g.getClipBounds().toFloat();
    const float levels[2] = { levelL, levelR };
    for (int i = 0; i < 2; ++i)
    {
        const float y = rowY (i);
        // Skips a row whose 6-pixel strip lies wholly outside the clip, so repainting one row's
        // LEDs leaves the other alone.
        if (clip.getY() > y + 3.0f || y - 3.0f > clip.getBottom())
            continue;
        const int c = litCount (levels[i]);
        for (int j = 0; j < ledCount; ++j)
        {
            // Only the top LED takes the accent colour, and only when lit; other lit LEDs are
            // bright and unlit ones a faint version of the same colour.
            g.setColour (j == ledCount - 1 && j < c ? pal.accent : (j < c ? pal.textBright : pal.textBright.withAlpha (0.22f)));
            g.fillEllipse (ledX (j) - 2.0f, y - 2.0f, 4.0f, 4.0f);
        }
    }

    layoutTexts().drawPlain (g);
}

TextRunList LedMeter::layoutTexts() const
{
    TextRunList list;
    const auto& pal = vesk::palette();
    const FontPair noFonts;
    // Without fonts a default FontPair still lets makeFont build a font.
    const auto& f = fonts != nullptr ? *fonts : noFonts;
    const float W = (float) getWidth(), H = (float) getHeight();
    list.add (name, makeFont (f, true, 11.0f, 0.16f), { 0.0f, 2.0f, W, 14.0f }, pal.textBright,
              juce::Justification::centred, false);
    list.add (levelText(), makeFont (f, false, 10.0f, 0.1f), { 0.0f, H - 15.0f, W, 13.0f }, pal.textDim,
              juce::Justification::centred, false);
    const char* rows[2] = { "L", "R" };
    for (int i = 0; i < 2; ++i)
        list.add (rows[i], makeFont (f, true, 7.5f, 0.0f), { 0.0f, rowY (i) - 5.0f, 8.0f, 10.0f }, pal.textDim,
                  juce::Justification::centredLeft, false);
    return list;
}
} // namespace vesk
