#pragma once

#include <functional>
#include <memory>

namespace vesk
{
// The thread that shows a system file dialog. JUCE shows the Windows dialog on a thread of
// its own and names it to nobody, so it is found as the thread that launching the dialog
// started. Elsewhere the dialog needs no thread of its own and none is found.
class DialogThread
{
public:
    DialogThread() = default;

    // Runs `launch` and keeps the threads of this process that it started.
    static DialogThread startedBy (const std::function<void()>& launch);

    // Whether a thread was found.
    bool found() const;

    // Whether a thread found is still running.
    bool running() const;

    // Closes, as their close box does, the dialog windows of the thread that take input now:
    // a box the dialog shows first, then the dialog once the box has gone. Called again and
    // again until the thread has ended; a window is asked again after a second. `all` asks
    // the dialog too while its box is still open, for when nobody can ask again.
    void closeWindows (bool all = false);

private:
    struct Threads;
    std::shared_ptr<Threads> threads;
};
} // namespace vesk
