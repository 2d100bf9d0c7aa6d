#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace krvn
{
// Whole-state undo: every step is a snapshot of all parameters plus the label of
// the preset that was current, taken just before a change.
class UndoHistory : public juce::AudioProcessorParameter::Listener,
                    private juce::AsyncUpdater
{
public:
    struct Snapshot
    {
        std::vector<float> values; // normalised, in getParameters() order; empty = no snapshot
        juce::String label;        // "user:<name>", "program:<n>" or empty

        bool operator== (const Snapshot& other) const;
        bool operator!= (const Snapshot& other) const { return ! (*this == other); }
    };

    struct Stacks
    {
        std::vector<Snapshot> undo;
        std::vector<Snapshot> redo;
        Snapshot current;
    };

    class ScopedSuppress
    {
    public:
        explicit ScopedSuppress (UndoHistory& h) : history (h) { ++history.suppressCount; }
        ~ScopedSuppress() { --history.suppressCount; }
        ScopedSuppress (const ScopedSuppress&) = delete;
        ScopedSuppress& operator= (const ScopedSuppress&) = delete;

    private:
        UndoHistory& history;
    };

    UndoHistory() = default;
    ~UndoHistory() override;

    // Listens to the parameter and appends it to the snapshot order.
    void addParameter (juce::AudioProcessorParameter& parameter);

    Snapshot capture() const;
    void applySnapshot (const Snapshot& s);
    void pushUndoStep();
    void discardStaleRedo();
    int findUndoTarget() const;
    void undo();
    void redo();
    void swapStacks (Stacks& other);
    void clear();

    // Empties the stacks from any thread. Off the message thread it only marks them for
    // emptying, which the message thread does before it next uses them (or soon after,
    // on its own): the stacks are only ever touched there, so the editor's unlocked
    // reads never race with a host's state restore.
    void clearFromAnyThread();

    // When set, held for the whole of undo, redo and applySnapshot, so that they and a
    // host's state restore on another thread (which holds it too) never interleave.
    juce::CriticalSection* operationLock = nullptr;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    std::function<juce::String()> describe;
    std::function<void (const juce::String&)> restoreLabel;
    std::vector<juce::AudioProcessorParameter*> params;
    bool restoring = false;
    int suppressCount = 0;
    std::vector<Snapshot> undoStack;
    std::vector<Snapshot> redoStack;
    Snapshot current;
    int limit = 128;

private:
    void applyPendingClear();
    void handleAsyncUpdate() override;

    std::atomic<bool> clearPending { false };

    JUCE_DECLARE_NON_COPYABLE (UndoHistory)
};
} // namespace krvn
