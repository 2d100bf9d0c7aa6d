#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kirvanehost
{
// Reads back what is on screen inside a top-level window, child windows included:
// a hosted editor draws into a native child window that JUCE's own snapshot cannot see.
bool captureWindow (juce::Component& window, juce::Image& result, juce::String& error);

// Has the window and the windows inside it (a hosted editor's own) draw all of
// themselves again, once the message loop runs.
void redrawWindow (juce::Component& window);

// Runs the message loop until the window shows more than a flat colour, for at most
// the given time: a fixed wait is too short on a loaded machine. The last picture
// taken is left in result; false when it was still flat or could not be taken.
bool waitUntilPainted (juce::Component& window, double seconds, juce::Image& result, juce::String& error);

// The whole screen, with the menus, dialogs and alert boxes over the window.
bool captureScreen (juce::Image& result, juce::String& error);
} // namespace kirvanehost
