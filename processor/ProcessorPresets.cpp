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

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    juce::Array<juce::AudioProcessorParameter*> changed;
    {
        // A host's save or restore on another thread sees the program either before or
        // after, never half applied.
        const juce::ScopedLock operation (stateLock);

        // A host may change programs from any thread; only the message thread owns the
        // undo stacks and the suppression counter, so elsewhere neither is touched (the
        // preset's gestures record nothing off the message thread anyway).
        std::optional<krvn::UndoHistory::ScopedSuppress> suppress;
        if (onMessageThread)
        {
            undoHistory.pushUndoStep();
            suppress.emplace (undoHistory);
        }

        // Off the message thread the wrapper holds what the preset changes for the host
        // (every parameter but bypass); marked before and after, so neither a change made
        // meanwhile nor a block that ends meanwhile is missed.
        std::uint32_t applied = 0;
        if (! onMessageThread)
        {
            for (auto* parameter : getParameters())
            {
                const int i = parameter->getParameterIndex();
                if (parameter != getBypassParameter() && i < 32)
                {
                    const auto bit = std::uint32_t { 1 } << i;
                    if ((heldForHost.load() & bit) == 0) // else the first unhanded program's "before" stands
                        beforeProgram[(size_t) i] = parameter->getValue();
                    applied |= bit;
                }
            }
        }
        heldForHost.fetch_or (applied);

        setCurrentPreset (index, {});
        {
            // These are the held values themselves, not changes over them.
            const juce::ScopedValueSetter<bool> own (makingOwnChange, ! onMessageThread);
            changed = applyPreset (factoryPresets()[(size_t) index], apvts);
        }
        heldForHost.fetch_or (applied);
    }

    // The host knows the program: it has just set it. Off the message thread the wrapper
    // tells it nothing of what the program changed (on it, the preset's gestures did), so
    // the values go to the host here, on the thread it called from and before it returns.
    // Nothing is left for later: a notification after the call would reach the host from
    // a thread of the plug-in's own.
    if (! onMessageThread)
        hostEdits.send (changed);
}

void KRVNProcessor::selectProgram (int index)
{
    if ((unsigned) index >= (unsigned) getNumPrograms())
        return;

    setCurrentProgram (index);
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
