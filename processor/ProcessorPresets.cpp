#include "processor/PluginProcessor.h"

#include "processor/FactoryPresets.h"

#include <optional>

int KRVNProcessor::getNumPrograms() { return (int) factoryPresets().size(); }
int KRVNProcessor::getCurrentProgram() { return currentProgram; }

const juce::String KRVNProcessor::getProgramName (int index)
{
    if ((unsigned) index >= (unsigned) getNumPrograms())
        return {};
    return factoryPresets()[(size_t) index].name;
}

void KRVNProcessor::setCurrentProgram (int index)
{
    if ((unsigned) index >= (unsigned) getNumPrograms())
        return;

    {
        // A host's save or restore on another thread sees the program either before or
        // after, never half applied.
        const juce::ScopedLock operation (stateLock);

        // A host may change programs from any thread; only the message thread owns the
        // undo stacks and the suppression counter, so elsewhere neither is touched (the
        // preset's gestures record nothing off the message thread anyway).
        std::optional<krvn::UndoHistory::ScopedSuppress> suppress;
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            undoHistory.pushUndoStep();
            suppress.emplace (undoHistory);
        }

        setCurrentPreset (index, {});
        applyPreset (factoryPresets()[(size_t) index], apvts);
    }

    // Hosts re-read every parameter on this; a program change that a host makes off
    // the plug-in's message thread would otherwise never show it the new values.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void KRVNProcessor::resetToDefault()
{
    {
        const juce::ScopedLock operation (stateLock);
        undoHistory.pushUndoStep();
        const krvn::UndoHistory::ScopedSuppress suppress (undoHistory);
        setCurrentPreset (0, {});
        applyPreset (factoryPresets().front(), apvts);
    }
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
