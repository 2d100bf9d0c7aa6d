#include "editor/DialogKeeper.h"

#include "processor/ModulePin.h"

#include <algorithm>

namespace vesk
{
DialogKeeper* DialogKeeper::instance = nullptr;

void DialogKeeper::keep (std::unique_ptr<juce::FileChooser> chooser, juce::Component* dialog)
{
    if (chooser == nullptr)
        return;
    if (instance == nullptr)
        instance = new DialogKeeper();
    instance->kept.push_back ({ std::move (chooser), dialog, false });
}

void DialogKeeper::closed (const juce::FileChooser& chooser)
{
    if (instance == nullptr)
        return;
    for (auto& k : instance->kept)
        if (k.chooser.get() == &chooser)
            k.closed = true;

    // Not from inside the chooser's own completion.
    juce::MessageManager::callAsync ([] {
        if (instance != nullptr)
            instance->deleteClosed();
    });
}

void DialogKeeper::deleteClosed()
{
    kept.erase (std::remove_if (kept.begin(), kept.end(), [] (const Kept& k) { return k.closed; }), kept.end());
}

// The module's last instance is going, and the host may unload the module next. A dialog
// that has closed meanwhile is deleted; one still open keeps its thread in this module's
// code until the musician closes it, and deleting its chooser would wait for that. Such a
// chooser is left undeleted instead, its window taken off the desktop, and the module stays
// loaded until the process ends, so that the thread finishes in code that is still there.
DialogKeeper::~DialogKeeper()
{
    for (auto& k : kept)
    {
        if (k.closed || k.dialog == nullptr)
            continue;
#if JUCE_WINDOWS
        krvn::keepModuleLoaded();
        k.dialog->removeFromDesktop();
        (void) k.chooser.release();
#endif
    }
    kept.clear();
    instance = nullptr;
}
} // namespace vesk
