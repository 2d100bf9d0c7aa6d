/*
 * On Windows, finds the threads that a dialog's launch started by comparing this process's thread
 * ids before and after it, keeps a waitable handle to each, reports whether any still runs, and
 * posts a close to their visible dialog-class windows, at most once a second per window. Copies of
 * a DialogThread share one Threads record, so its handles and its asked times are common to them,
 * and the handles close when the last copy goes. On other systems nothing is found, both queries
 * answer false and closing does nothing.
 */
#include "editor/DialogThread.h"

#include <algorithm>
#include <map>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#endif

namespace vesk
{
#if defined(_WIN32)
struct DialogThread::Threads
{
    struct Found
    {
        DWORD id;
        HANDLE handle; // held, so the thread's end is seen even once its id is used again
    };
    std::vector<Found> found;
    std::map<HWND, ULONGLONG> asked; // when each window was last asked to close

    ~Threads()
    {
        for (const auto& t : found)
            CloseHandle (t.handle);
    }
};

namespace
{
std::vector<DWORD> threadsOfThisProcess()
{
    std::vector<DWORD> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
        if (entry.th32OwnerProcessID == self)
            ids.push_back (entry.th32ThreadID);
    CloseHandle (snapshot);
    return ids;
}

struct Closing
{
    std::map<HWND, ULONGLONG>& asked;
    ULONGLONG now;
    bool all;
};

// Dialogs and message boxes are of the system's dialog class. One that takes no input has a
// box of its own open, which goes first.
BOOL CALLBACK closeIfTakingInput (HWND window, LPARAM data)
{
    auto& closing = *reinterpret_cast<Closing*> (data);
    wchar_t name[16] {};
    GetClassNameW (window, name, 16);
    if (wcscmp (name, L"#32770") != 0 || ! IsWindowVisible (window) || ! (closing.all || IsWindowEnabled (window)))
        return TRUE;
    const auto last = closing.asked.find (window);
    // Example: a window asked at tick 5000 is skipped at 5600 and asked again at 6100.
    if (last != closing.asked.end() && closing.now - last->second < 1000)
        return TRUE;
    closing.asked[window] = closing.now;
    PostMessageW (window, WM_CLOSE, 0, 0);
    return TRUE;
}
} // namespace

DialogThread DialogThread::startedBy (const std::function<void()>& launch)
{
    // A thread that starts and ends within launch is not found, and any other thread of the
    // process started meanwhile is kept too.
    const auto before = threadsOfThisProcess();
    launch();
    DialogThread result;
    result.threads = std::make_shared<Threads>();
    for (const DWORD id : threadsOfThisProcess())
        if (std::find (before.begin(), before.end(), id) == before.end())
            if (const HANDLE handle = OpenThread (SYNCHRONIZE, FALSE, id))
                result.threads->found.push_back ({ id, handle });
    return result;
}

bool DialogThread::found() const
{
    return threads != nullptr && ! threads->found.empty();
}

bool DialogThread::running() const
{
    if (threads == nullptr)
        return false;
    // A zero-timeout wait answers WAIT_TIMEOUT while the thread is still unsignalled, that is,
    // still running.
    return std::any_of (threads->found.begin(), threads->found.end(),
                        [] (const Threads::Found& t) { return WaitForSingleObject (t.handle, 0) == WAIT_TIMEOUT; });
}

void DialogThread::closeWindows (bool all)
{
    if (threads == nullptr)
        return;
    // One tick count serves the whole pass, so every window is timed against the same moment.
    Closing closing { threads->asked, GetTickCount64(), all };
    for (const auto& t : threads->found)
        EnumThreadWindows (t.id, closeIfTakingInput, reinterpret_cast<LPARAM> (&closing));
}
#else
struct DialogThread::Threads
{
};

DialogThread DialogThread::startedBy (const std::function<void()>& launch)
{
    launch();
    return {};
}

bool DialogThread::found() const
{
    return false;
}

bool DialogThread::running() const
{
    return false;
}

void DialogThread::closeWindows (bool) {}
#endif
} // namespace vesk
