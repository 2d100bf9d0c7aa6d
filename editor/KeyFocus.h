#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// A window of the editor's that is clicked (a menu, an alert box, a file dialog) takes
// the system's keyboard focus, and it does not come back when that window closes: on X11
// it falls to the root window, or JUCE's record of the focused component stays empty, and
// keys reach nothing until the editor is clicked. takeBack gives the editor's window the
// focus again. When the window regains it, JUCE hands it to the control that had it last,
// even while an overlay (a child of the window that takes keys) shows over that control;
// the overlay then takes it.
class KeyFocus : private juce::FocusChangeListener
{
public:
    explicit KeyFocus (juce::Component& window);
    ~KeyFocus() override;

    // After an item of a menu of the editor's was chosen, or an alert box or file dialog
    // of the editor's was answered; a dialog or alert box still open keeps the keys.
    void takeBack();

private:
    void globalFocusChanged (juce::Component* focused) override;
    juce::Component* shownOverlay() const;

    juce::Component& window;
};
} // namespace vesk
