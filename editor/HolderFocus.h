#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// Where the system's keyboard focus rests on a window that holds the editor's own (the
// host's window around it, or the small input-only window that a toolkit keeps that
// window's focus on), moves it on to the editor's window; focus anywhere else, such as a
// field or another plug-in that the host shows beside the editor in the same window, is
// left alone. True when it moved. Only X11 needs it: a window manager hands the focus to
// the host's window when a window of ours closes, at a moment of its own, and keys then
// stop there.
bool takeFocusFromHolder (juce::ComponentPeer& peer);
} // namespace vesk
