#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// A window of the editor's that is clicked (a menu, an alert box, a file dialog) takes
// the system's keyboard focus, and it does not come back when that window closes: on X11
// it falls to the root window, or JUCE's record of the focused component stays empty, and
// keys reach nothing until the editor is clicked. takeBack gives the editor's window the
// focus again, and the keys to the control that had them before the menu, dialog or
// overlay opened. When the window regains it, JUCE hands it to the control that had it
// last, even while an overlay (a child of the window that takes keys) shows over that
// control; the overlay then takes it. Where JUCE falls back to the window itself (an
// overlay closed, the system's focus regained), the control that had the keys takes them.
class KeyFocus : private juce::FocusChangeListener, private juce::Timer
{
public:
    explicit KeyFocus (juce::Component& window);
    ~KeyFocus() override;

    // After an item of a menu of the editor's was chosen, or an alert box or file dialog
    // of the editor's was answered; a dialog or alert box still open keeps the keys.
    void takeBack();
    // The same after a window of the editor's own (an alert box, a file dialog) closed: a
    // window manager hands the focus on once that window has gone, to the host's frame
    // around the editor, and keys then stop there. For a short while, focus found on that
    // frame moves on to the editor.
    void takeBackAfterWindow();

private:
    void globalFocusChanged (juce::Component* focused) override;
    void timerCallback() override;
    juce::Component* shownOverlay() const;
    bool isInOverlay (const juce::Component&) const;
    juce::Component* heldControl() const;

    juce::Component& window;
    int checksLeft = 0;
    juce::Component::SafePointer<juce::Component> held; // the control inside the window that had the keys last
};
} // namespace vesk
