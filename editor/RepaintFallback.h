#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// On Windows JUCE sends a window's repaints when the display reports its vertical blank.
// Where none is reported (wine; a display without a DXGI output) the editor and its menus
// keep showing their first picture: a turned knob or a menu item moved to by keyboard is
// never drawn. While no vertical blank arrives, this sends the plug-in's pending repaints
// on a timer of its own. Elsewhere it does nothing.
class RepaintFallback : private juce::Timer
{
public:
    explicit RepaintFallback (juce::Component& editor);
    ~RepaintFallback() override;

private:
    void timerCallback() override;

    juce::VBlankAttachment vBlank;
    double lastVBlankMs = 0.0;
};
} // namespace vesk
