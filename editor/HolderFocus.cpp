// JUCE's X11 declarations (the display connection, its symbols and lock) come with its GUI
// header when asked for; elsewhere this asks for nothing.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/HolderFocus.h"

namespace vesk
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The X server's time now: the time of a property change on a window of this call's own.
::Time serverTime (::Display* display, ::Window root)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    XSetWindowAttributes attributes {};
    attributes.event_mask = PropertyChangeMask;
    const auto probe = x11.xCreateWindow (display, root, -1, -1, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask,
                                          &attributes);
    if (probe == 0)
        return CurrentTime;
    const auto atom = x11.xInternAtom (display, "_KIRVANE_TIME", False);
    const unsigned char nothing = 0;
    x11.xChangeProperty (display, probe, atom, atom, 8, PropModeAppend, &nothing, 0);
    x11.xSync (display, False);
    XEvent event {};
    const auto time = x11.xCheckTypedWindowEvent (display, probe, PropertyNotify, &event) ? event.xproperty.time
                                                                                          : CurrentTime;
    x11.xDestroyWindow (display, probe);
    return time;
}
} // namespace
#endif

bool takeFocusFromHolder (juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    const auto parentOf = [&] (::Window w, ::Window& root) -> ::Window {
        ::Window parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x11.xQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            x11.xFree (children);
        return parent;
    };

    // The windows that hold the editor's, up to the one below the root.
    const auto own = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    ::Window root = 0;
    juce::Array<::Window> holders;
    for (auto w = parentOf (own, root); w != 0 && w != root; w = parentOf (w, root))
        holders.add (w);

    const auto focusedNow = [&] {
        ::Window focused = 0;
        int revert = 0;
        x11.xGetInputFocus (display, &focused, &revert);
        return focused;
    };
    const auto onHolder = [&] (::Window focused) {
        if (focused == 0 || focused == PointerRoot)
            return false;
        if (holders.contains (focused))
            return true;
        // The input-only pixel at (-1, -1) where JUCE and GTK keep a window's focus.
        XWindowAttributes attributes {};
        ::Window focusedRoot = 0;
        return x11.xGetWindowAttributes (display, focused, &attributes) != 0 && attributes.c_class == InputOnly
               && attributes.width == 1 && attributes.height == 1 && holders.contains (parentOf (focused, focusedRoot));
    };

    const auto focused = focusedNow();
    if (! onHolder (focused))
        return false;

    // Not the current time: a time just after the focus was found there, so that a focus
    // change made later (the musician clicking the host's own window) wins over this one,
    // whichever reaches the server first.
    const auto found = serverTime (display, root);
    if (found == CurrentTime || focusedNow() != focused)
        return false;
    x11.xSetInputFocus (display, own, RevertToParent, found);
    x11.xFlush (display);
    return true;
#else
    juce::ignoreUnused (peer);
#endif
    return false;
}
} // namespace vesk
