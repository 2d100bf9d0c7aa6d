#include "editor/DialogKeeper.h"

#include "processor/ModulePin.h"

#include <algorithm>

namespace vesk
{
DialogKeeper* DialogKeeper::instance = nullptr;

namespace
{
// A share of the component JUCE shows its Windows dialog from, which JUCE holds in a
// shared pointer of its own; empty where there is no such component.
std::shared_ptr<juce::Component> shareOf ([[maybe_unused]] juce::Component* dialog)
{
#if JUCE_WINDOWS
    using Shared = std::enable_shared_from_this<juce::FileChooser::Native>;
    if (auto* shared = dynamic_cast<Shared*> (dialog))
        if (auto whole = shared->weak_from_this().lock())
            return std::shared_ptr<juce::Component> (whole, dialog);
#endif
    return {};
}
} // namespace

void DialogKeeper::keep (std::unique_ptr<juce::FileChooser> chooser, juce::Component* dialog, DialogThread thread)
{
    if (chooser == nullptr)
        return;
    if (instance == nullptr)
        instance = new DialogKeeper();

    // Without its thread the dialog cannot be closed from here, and leaving the modal state
    // would then wait for it: it stays modal until the musician closes it.
    auto share = thread.found() ? shareOf (dialog) : nullptr;
    const bool leaveModalState = share != nullptr && dialog->isCurrentlyModal (false);
    instance->kept.push_back ({ std::move (chooser), dialog, std::move (share), std::move (thread), false });
    // Leaving the modal state makes the chooser answer, to nobody, on its completion. Its
    // windows are closed only after that, so that the dialog's thread never writes its
    // answer while JUCE reads it.
    if (leaveModalState)
        dialog->exitModalState (0);
    instance->timerCallback();
    instance->startTimer (50);
}

void DialogKeeper::closed (const juce::FileChooser& chooser)
{
    if (instance == nullptr)
        return;
    for (auto& k : instance->kept)
        if (k.chooser.get() == &chooser)
            k.answered = true;
}

// A kept dialog whose chooser has let go of it (it has answered) or that JUCE lets go of
// once its thread ends (no share of it was had) is closed; a chooser whose dialog has
// answered and whose thread has ended goes. Not from inside the chooser's own completion.
void DialogKeeper::timerCallback()
{
    for (auto& k : kept)
        if (k.answered || k.dialogShare == nullptr)
            k.thread.closeWindows();
    kept.erase (std::remove_if (kept.begin(), kept.end(),
                                [] (const Kept& k) { return k.answered && ! k.thread.running(); }),
                kept.end());
    if (kept.empty())
        stopTimer();
}

// The module's last instance is going, and the host may unload the module next. A dialog
// that has closed meanwhile is deleted; one whose thread still runs in this module's code
// (closing, or open with no thread found to close it) would keep deleting its chooser
// waiting. Such a dialog is asked to close, box and all, for the last time; its chooser is
// left undeleted, its window taken off the desktop, and the module stays loaded until the
// process ends, so that the thread finishes in code that is still there.
DialogKeeper::~DialogKeeper()
{
    stopTimer();
    for (auto& k : kept)
    {
        if (k.thread.found() ? ! k.thread.running() : k.answered)
            continue;
        k.thread.closeWindows (true);
#if JUCE_WINDOWS
        krvn::keepModuleLoaded();
        if (k.dialog != nullptr)
            k.dialog->removeFromDesktop();
        (void) k.chooser.release();
        if (k.dialogShare != nullptr)
            (void) new std::shared_ptr<juce::Component> (std::move (k.dialogShare));
#endif
    }
    kept.clear();
    instance = nullptr;
}
} // namespace vesk
