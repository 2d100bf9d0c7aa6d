#include "processor/PluginProcessor.h"

// Both commands hold stateLock for their whole run, so a host's save or restore on
// another thread sees the slots either before or after the switch, never halfway
// (live parameters already swapped but the parked slot not, or the reverse).

void KRVNProcessor::selectCompareSlot (int slot)
{
    const juce::ScopedLock operation (stateLock);

    if (slot == compareSlot)
        return;

    const auto live = undoHistory.capture();
    krvn::UndoHistory::Snapshot target;
    {
        const juce::ScopedLock sl (compareLock);
        // A slot never filled starts as a copy of the one being left.
        target = otherSlot.values.empty() ? live : otherSlot;
        otherSlot = live;
        compareSlot = slot;
    }

    undoHistory.swapStacks (otherSlotHistory);

    const krvn::UndoHistory::ScopedSuppress suppress (undoHistory);
    undoHistory.applySnapshot (target);
}

void KRVNProcessor::copyAToB()
{
    const juce::ScopedLock operation (stateLock);

    const auto live = undoHistory.capture();

    if (compareSlot != 0)
    {
        krvn::UndoHistory::Snapshot storedA;
        {
            const juce::ScopedLock sl (compareLock);
            storedA = otherSlot;
        }

        if (! storedA.values.empty() && storedA != live)
        {
            undoHistory.pushUndoStep();
            const krvn::UndoHistory::ScopedSuppress suppress (undoHistory);
            undoHistory.applySnapshot (storedA);
        }
        return;
    }

    krvn::UndoHistory::Snapshot old;
    {
        const juce::ScopedLock sl (compareLock);
        old = otherSlot;
        otherSlot = live;
    }

    if (! old.values.empty() && old != live)
    {
        auto& undo = otherSlotHistory.undo;
        undo.push_back (std::move (old));
        if ((int) undo.size() > undoHistory.limit)
            undo.erase (undo.begin());
    }

    otherSlotHistory.redo.clear();
    otherSlotHistory.current = live;
}
