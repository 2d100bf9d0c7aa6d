#pragma once

// A host's window drawn with plain X11 calls, on a connection of its own: the window the
// editor's is placed in, a window beside the editor's in it (a field of the host's, or
// another plug-in), the small input-only window where a toolkit keeps the host window's
// focus, and another program's window. Linux only.
namespace hostframe
{
struct Windows
{
    unsigned long host = 0, beside = 0, proxy = 0, other = 0;
};

// Opens the connection and shows the windows; false when there is no X display.
bool open (Windows& windows);
void close (const Windows& windows);

// Gives a window the keyboard focus, as a window manager or a click would.
void focus (unsigned long window);
unsigned long focused();
} // namespace hostframe
