#pragma once

#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// Peak meter: two rows of sixteen LEDs over -48..0 dBFS and the louder channel's
// level as text. Falls at a fixed rate, rises at once, repaints only what changed.
class LedMeter : public juce::Component
{
public:
    LedMeter (const FontPair* fonts, const juce::String& name);

    // Linear peaks (1.0 = 0 dBFS) and the time since the previous call.
    void setLevels (float peakL, float peakR, double elapsedSeconds);
    juce::String levelText() const;

    void paint (juce::Graphics&) override;
    TextRunList layoutTexts() const;

    // LEDs lit by a level in dB.
    static int litCount (float levelDb);
    static float ledX (int index) { return 14.0f + 6.6f * (float) index; }
    float rowY (int row) const { return (float) getHeight() / 2.0f - 5.0f + 9.0f * (float) row; }

    const FontPair* fonts = nullptr;
    juce::String name;
    float levelL = -100.0f;
    float levelR = -100.0f;
    float displayLevel = -100.0f;

    static constexpr int ledCount = 16;
    static constexpr float fallDbPerSecond = 26.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedMeter)
};
} // namespace vesk
