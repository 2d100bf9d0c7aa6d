/*
 * Keeps one Xlib connection in a file-level pointer that open sets and close clears, so open must
 * run first and focus and focused only work between the two. open places a 1300 by 700 host window
 * on the root, the beside window as the host's child at its right edge, a 1 by 1 input-only proxy
 * inside the host, and the other window below the host. It then maps them all and waits for each
 * to be shown.
 */
#include "HostFrame.h"

#include <X11/Xlib.h>

namespace hostframe
{
namespace
{
Display* display = nullptr;

// Waits until the server has shown the window.
void waitViewable (Window window)
{
    // Tries at most 200 times, with an XSync between tries; if the window is never viewable it
    // returns anyway and open still reports success.
    for (int i = 0; i < 200; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            return;
        XSync (display, False);
    }
}
} // namespace

bool open (Windows& w)
{
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto root = DefaultRootWindow (display);
    const auto screen = DefaultScreen (display);
    const auto black = BlackPixel (display, screen);
    w.host = XCreateSimpleWindow (display, root, 0, 0, 1300, 700, 0, black, black);
    // Beside fills the host's right edge: 1000 + 300 = 1300, the host's width.
    w.beside = XCreateSimpleWindow (display, w.host, 1000, 0, 300, 300, 0, black, black);
    XSetWindowAttributes attributes {};
    // At -1,-1 with size 1, the proxy covers none of the host's pixels.
    w.proxy = XCreateWindow (display, w.host, -1, -1, 1, 1, 0, 0, InputOnly, nullptr, 0, &attributes);
    // Placed at y 720, below the host's 700-pixel height, so the two never overlap.
    w.other = XCreateSimpleWindow (display, root, 0, 720, 200, 200, 0, black, black);
    for (const auto window : { w.host, w.beside, w.proxy, w.other })
        XMapWindow (display, window);
    for (const auto window : { w.host, w.beside, w.proxy, w.other })
        waitViewable (window);
    return true;
}

void close (const Windows& w)
{
    if (display == nullptr)
        return;
    // Zero ids are skipped, and the children go before the host they belong to.
    for (const auto window : { w.other, w.proxy, w.beside, w.host })
        if (window != 0)
            XDestroyWindow (display, window);
    XCloseDisplay (display);
    display = nullptr;
}

void focus (unsigned long window)
{
    // XSync makes the change reach the server before a later focused() asks for it.
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    XSync (display, False);
}

unsigned long focused()
{
    Window window = 0;
    int revert = 0;
    XGetInputFocus (display, &window, &revert);
    return window;
}
} // namespace hostframe
