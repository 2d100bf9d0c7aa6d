#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace krvn
{
// Whole-state undo: every step is a snapshot of all parameters plus the label of
// the preset that was current, taken just before a change.
class UndoHistory : public juce::AudioProcessorParameter::Listener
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

    JUCE_DECLARE_NON_COPYABLE (UndoHistory)
};
} // namespace krvn
