#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vesk
{
// Keeps the file dialogs that are still open when their editor closes. The Windows dialog
// runs on a thread of its own, and deleting its chooser waits for that thread, that is, for
// the musician to close the dialog and any box it shows: the editor hands such a chooser
// over instead and closes at once. A kept dialog's answer goes nowhere; its chooser is
// deleted once the dialog has closed. The keeper goes when the module's last instance goes.
class DialogKeeper : private juce::DeletedAtShutdown
{
public:
    // Takes a chooser whose dialog is open; `dialog` is the component it is shown from.
    static void keep (std::unique_ptr<juce::FileChooser> chooser, juce::Component* dialog);

    // A chooser's dialog has closed (called from its completion, kept or not).
    static void closed (const juce::FileChooser& chooser);

    ~DialogKeeper() override;

private:
    DialogKeeper() = default;
    void deleteClosed();

    struct Kept
    {
        std::unique_ptr<juce::FileChooser> chooser;
        juce::Component::SafePointer<juce::Component> dialog;
        bool closed = false;
    };
    std::vector<Kept> kept;

    static DialogKeeper* instance;

    JUCE_DECLARE_NON_COPYABLE (DialogKeeper)
};
} // namespace vesk
