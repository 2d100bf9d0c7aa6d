#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// Where the system's keyboard focus rests on a window that holds the editor's own (the
// host's frame around it), moves it on to the editor's window; focus anywhere else is
// left alone. True when it moved. Only X11 needs it: a window manager hands the focus to
// the host's frame when a window of ours closes, at a moment of its own, and keys then
// stop at the frame.
bool takeFocusFromHolder (juce::ComponentPeer& peer);
} // namespace vesk
