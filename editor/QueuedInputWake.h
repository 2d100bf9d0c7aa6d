#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// Hosted on Linux, the plug-in's X events are read when the host sees the plug-in's X
// connection become readable. An event that arrives while the plug-in waits for a reply
// of its own (a repaint, a pointer query from a timer) is moved into Xlib's queue on the
// way, where it then waits until some later event arrives: a click or a key that nothing
// follows is not acted on. While events wait there, this asks the X server for an empty
// message to the editor's window, and the plug-in reads them all at once. Elsewhere it
// does nothing.
class QueuedInputWake : private juce::Timer
{
public:
    explicit QueuedInputWake (juce::Component& window);
    ~QueuedInputWake() override;

private:
    void timerCallback() override;

    juce::Component& window;
};
} // namespace vesk
