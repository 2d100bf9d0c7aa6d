/*
 * Keeps whole-state undo and redo: each gesture that starts on the message thread pushes a
 * snapshot of every parameter's normalised value plus a label, and undo or redo write a stored
 * snapshot back through the parameters. The current field holds the state that the last push, undo
 * or redo left, so discardStaleRedo can detect an edit made since then and drop the redo steps.
 * When an operation lock is set, push, undo, redo and applySnapshot hold it. A clear asked for off
 * the message thread is only flagged, and push, undo, redo and swap apply it before they touch the
 * stacks.
 */
#include "processor/UndoHistory.h"

namespace krvn
{
namespace
{
// Holds the owner's operation lock, when it gave one.
class OperationScope
{
public:
    explicit OperationScope (juce::CriticalSection* l) noexcept : lock (l)
    {
        if (lock != nullptr) lock->enter();
    }
    ~OperationScope()
    {
        if (lock != nullptr) lock->exit();
    }
    OperationScope (const OperationScope&) = delete;
    OperationScope& operator= (const OperationScope&) = delete;

private:
    juce::CriticalSection* lock;
};
} // namespace

bool UndoHistory::Snapshot::operator== (const Snapshot& other) const
{
    if (values.size() != other.values.size() || label != other.label)
        return false;

    // Values are compared one by one as floats, so a snapshot holding a NaN never equals another
    // and is always pushed as a new step.
    for (size_t i = 0; i < values.size(); ++i)
        if (! (values[i] == other.values[i])) // a NaN never equals anything
            return false;

    return true;
}

UndoHistory::~UndoHistory()
{
    for (auto* p : params)
        p->removeListener (this);
}

void UndoHistory::addParameter (juce::AudioProcessorParameter& parameter)
{
    params.push_back (&parameter);
    parameter.addListener (this);
}

UndoHistory::Snapshot UndoHistory::capture() const
{
    Snapshot s;
    s.values.reserve (params.size());
    for (auto* p : params)
        s.values.push_back (p->getValue());
    if (describe)
        s.label = describe();
    return s;
}

void UndoHistory::applySnapshot (const Snapshot& s)
{
    const OperationScope operation (operationLock);
    // The flag is put back rather than cleared, so a nested apply leaves an outer one still
    // restoring; while it is set, the gestures below record no undo step.
    const auto wasRestoring = restoring;
    restoring = true;
    const juce::ScopeGuard putBack { [&] { restoring = wasRestoring; } };

    // A snapshot with fewer values than there are parameters restores only the leading ones, and
    // the rest keep their values.
    const auto n = std::min (params.size(), s.values.size());
    for (size_t i = 0; i < n; ++i)
    {
        auto* p = params[i];
        // Parameters that already hold the value are skipped, so the host gets no empty gesture
        // for them.
        if (! (p->getValue() == s.values[i]))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (s.values[i]);
            p->endChangeGesture();
        }
    }

    if (restoreLabel)
        restoreLabel (s.label);
}

void UndoHistory::discardStaleRedo()
{
    applyPendingClear();
    // A live state unlike current means something changed after the last push, undo or redo, so
    // the redo steps no longer follow from it.
    if (! redoStack.empty() && capture() != current)
        redoStack.clear();
}

void UndoHistory::pushUndoStep()
{
    // A host may be applying a program or a state on its own thread: the snapshot must
    // see it whole, or undoing to it later would bring back a mix.
    const OperationScope operation (operationLock);
    discardStaleRedo(); // also empties the stacks first when a restore asked for it
    auto snapshot = capture();

    // Equal consecutive snapshots are stored once. Past the limit the oldest is dropped: with a
    // limit of 128, the 129th step removes the first.
    if (undoStack.empty() || undoStack.back() != snapshot)
    {
        undoStack.push_back (snapshot);
        if ((int) undoStack.size() > limit)
            undoStack.erase (undoStack.begin());
    }

    current = std::move (snapshot);
}

int UndoHistory::findUndoTarget() const
{
    if (clearPending.load())
        return -1;

    const auto live = capture();
    // Entries equal to the live state are skipped, so an undo always changes something. With stack
    // A, B and a live state equal to B, the target is A at index 0, and undo empties the stack.
    for (int i = (int) undoStack.size() - 1; i >= 0; --i)
        if (undoStack[(size_t) i] != live)
            return i;
    return -1;
}

void UndoHistory::undo()
{
    const OperationScope operation (operationLock);
    discardStaleRedo();
    auto live = capture();
    const int t = findUndoTarget();
    if (t < 0)
        return;

    redoStack.push_back (std::move (live));
    auto target = undoStack[(size_t) t];
    undoStack.resize ((size_t) t);
    applySnapshot (target);
    current = std::move (target);
}

void UndoHistory::redo()
{
    const OperationScope operation (operationLock);
    discardStaleRedo();
    if (redoStack.empty())
        return;

    undoStack.push_back (capture());
    auto target = std::move (redoStack.back());
    redoStack.pop_back();
    applySnapshot (target);
    current = std::move (target);
}

void UndoHistory::swapStacks (Stacks& other)
{
    // Any pending clear runs first, so stacks that were marked for emptying are never handed out.
    applyPendingClear();
    std::swap (undoStack, other.undo);
    std::swap (redoStack, other.redo);
    std::swap (current, other.current);
}

void UndoHistory::clear()
{
    undoStack.clear();
    redoStack.clear();
    current = {};
}

void UndoHistory::clearFromAnyThread()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // On the message thread the clear happens at once and also cancels any earlier request
        // still waiting.
        clearPending = false;
        clear();
        return;
    }

    clearPending = true;
    triggerAsyncUpdate();
}

void UndoHistory::applyPendingClear()
{
    if (clearPending.exchange (false))
        clear();
}

void UndoHistory::handleAsyncUpdate()
{
    applyPendingClear();
}

// Pushing when a gesture starts stores the state from before the edit, which is what undo then
// returns to.
void UndoHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    // The thread test comes first: the flags and stacks belong to the message
    // thread, so a gesture from any other thread must not even read them.
    if (gestureIsStarting && juce::MessageManager::existsAndIsCurrentThread()
        && ! restoring && suppressCount == 0)
        pushUndoStep();
}
} // namespace krvn
