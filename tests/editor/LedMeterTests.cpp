/*
 * Checks the LED meter by rendering it at each of kittest::scales and sampling one pixel per LED.
 * The tests cover how many LEDs of row 0 light for a level, how the shown level falls between
 * setLevels calls, and which texts the meter lays out and where their ink lands.
 */
#include "KitTestSupport.h"

#include "editor/FacePlaces.h"
#include "editor/Palette.h"
#include "editor/kit/LedMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kittest::noFonts;

// Converts decibels to linear amplitude as 10^(dB/20): -12 dB gives about 0.251, and -100 dB gives
// 1e-5, which these tests use for silence.
float linear (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// Lit LEDs of a row counted from the drawn meter.
int countLit (const juce::Image& image, float scale, const vesk::LedMeter& meter, int row, bool* topIsAccent = nullptr)
{
    int lit = 0;
    for (int j = 0; j < vesk::LedMeter::ledCount; ++j)
    {
        const auto c = kittest::at (image, scale, vesk::LedMeter::ledX (j), meter.rowY (row));
        if (c.getBrightness() > 0.6f)
        {
            ++lit;
            if (j == vesk::LedMeter::ledCount - 1 && topIsAccent != nullptr)
                *topIsAccent = kittest::isAccentLike (c);
        }
    }
    return lit;
}
} // namespace

TEST (LedMeter, LitLedsFollowTheLevel)
{
    struct Case
    {
        float db;
        int lit;
    };
    // Each level is paired with its expected count of lit LEDs in row 0. The cases sit on both
    // sides of two thresholds: -1.5 dB still lights all 16 while -1.6 lights 15, and -46.4 dB
    // lights 1 while -46.5 lights none.
    const Case cases[] = { { 0.0f, 16 }, { -1.5f, 16 }, { -1.6f, 15 }, { -12.0f, 12 }, { -46.4f, 1 }, { -46.5f, 0 }, { -48.0f, 0 }, { -100.0f, 0 } };
    for (float scale : kittest::scales)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.db) + " dB at " + juce::String (scale));
            vesk::LedMeter meter (&noFonts, "OUT");
            meter.setBounds (vesk::face::bounds (vesk::face::outMeter).withZeroOrigin());
            // Row 1 gets -100 dB so it must stay dark, and the time step of 0.0 keeps the meter
            // from falling before the render.
            meter.setLevels (linear (c.db), linear (-100.0f), 0.0);
            const auto image = kittest::render (meter, scale);
            bool topIsAccent = false;
            EXPECT_EQ (countLit (image, scale, meter, 0, &topIsAccent), c.lit);
            EXPECT_EQ (countLit (image, scale, meter, 1), 0);
            if (c.lit == 16)
            {
                EXPECT_TRUE (topIsAccent);
            }
        }
}

TEST (LedMeter, FallsAtTwentySixDbPerSecond)
{
    vesk::LedMeter meter (&noFonts, "IN");
    meter.setBounds (vesk::face::bounds (vesk::face::outMeter).withZeroOrigin());
    EXPECT_EQ (meter.levelText(), "-INF DB");
    meter.setLevels (1.0f, 1.0f, 0.0);
    EXPECT_EQ (meter.levelText(), "0.0 DB");
    // A step of 0.1 s at 26 dB per second drops 2.6 dB from 0.0, so the meter shows -2.6 DB even
    // though the input is now silent.
    meter.setLevels (0.0f, 0.0f, 0.1);
    EXPECT_EQ (meter.levelText(), "-2.6 DB");

    // A louder peak rises at once.
    meter.setLevels (linear (-1.0f), 0.0f, 0.1);
    EXPECT_NEAR (meter.displayLevel, -1.0f, 1e-4);

    int calls = 0;
    // The 100-call cap keeps the loop finite if the text never reaches -INF DB.
    while (meter.levelText() != "-INF DB" && calls < 100)
    {
        meter.setLevels (0.0f, 0.0f, 0.1);
        ++calls;
    }
    // After 18 calls the level is -1 - 46.8 = -47.8 dB, still shown as a number. The 19th call
    // brings it to -50.4 dB, which is shown as -INF DB.
    EXPECT_EQ (calls, 19); // -1 dB falls past -48.5 dB in 47.5 / 2.6 calls
    EXPECT_LE (meter.displayLevel, -48.5f);
}

TEST (LedMeter, TextShowsTheLouderChannel)
{
    vesk::LedMeter meter (&noFonts, "OUT");
    meter.setBounds (vesk::face::bounds (vesk::face::outMeter).withZeroOrigin());
    meter.setLevels (linear (-20.0f), linear (-12.5f), 0.0);
    EXPECT_EQ (meter.levelText(), "-12.5 DB");

    const auto runs = meter.layoutTexts().runs;
    ASSERT_EQ (runs.size(), 4u);
    EXPECT_EQ (runs[0].text, "OUT");
    EXPECT_EQ (runs[1].text, "-12.5 DB");
    EXPECT_EQ (runs[2].text, "L");
    EXPECT_EQ (runs[3].text, "R");

    for (float scale : kittest::scales)
    {
        const auto image = kittest::render (meter, scale);
        // Name at the top, level text at the bottom, both inside the panel.
        EXPECT_GT (kittest::inkPixels (image, scale, { 40, 2, 40, 14 }), 0);
        EXPECT_GT (kittest::inkPixels (image, scale, { 30, 41, 60, 13 }, 0.25f), 0);
        EXPECT_EQ (kittest::inkPixels (image, scale, { 0, 0, 30, 14 }), 0);
    }
}
