#pragma once

#include "editor/DialogThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vesk
{
// Closes the file dialogs that are still open when their editor closes. The Windows dialog
// runs on a thread of its own, and deleting its chooser waits for that thread, that is, until
// the dialog and any box it shows have closed: the editor hands such a chooser over instead
// and closes at once. The keeper takes the dialog out of JUCE's modal state at once (while
// it is modal, JUCE gives no other component of the module a click or a key: a reopened
// editor, another instance's), drops its answer, closes its box and then the dialog from
// outside, and deletes the chooser once the dialog's thread has ended. The keeper goes when
// the module's last instance goes.
class DialogKeeper : private juce::DeletedAtShutdown, private juce::Timer
{
public:
    // Takes a chooser whose dialog is open; `dialog` is the component it is shown from and
    // `thread` the thread that shows it.
    static void keep (std::unique_ptr<juce::FileChooser> chooser, juce::Component* dialog, DialogThread thread);

    // A chooser's dialog has given its answer (called from its completion, kept or not).
    static void closed (const juce::FileChooser& chooser);

    ~DialogKeeper() override;

private:
    DialogKeeper() = default;
    void timerCallback() override;

    struct Kept
    {
        std::unique_ptr<juce::FileChooser> chooser;
        juce::Component::SafePointer<juce::Component> dialog;
        // JUCE deletes the component the dialog is shown from as soon as the dialog has
        // answered, and deleting it waits for the dialog's thread: a share of it keeps it
        // until that thread has ended. Empty when none was had.
        std::shared_ptr<juce::Component> dialogShare;
        DialogThread thread;
        bool answered = false;
    };
    std::vector<Kept> kept;

    static DialogKeeper* instance;

    JUCE_DECLARE_NON_COPYABLE (DialogKeeper)
};
} // namespace vesk
