// JUCE's X11 declarations (the display connection, its symbols and lock) come with its GUI
// header when asked for; elsewhere this asks for nothing.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/HolderFocus.h"

namespace vesk
{
bool takeFocusFromHolder (juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window focused = 0;
    int revert = 0;
    x11.xGetInputFocus (display, &focused, &revert);
    if (focused == 0 || focused == PointerRoot)
        return false;

    // The window below the root that holds this one: the frame a window manager focuses.
    const auto topLevelOf = [&] (::Window w) -> ::Window {
        while (w != 0)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (x11.xQueryTree (display, w, &root, &parent, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                x11.xFree (children);
            if (parent == root)
                return w;
            w = parent;
        }
        return 0;
    };

    const auto own = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    const auto frame = topLevelOf (own);
    if (frame == 0 || topLevelOf (focused) != frame)
        return false;

    // The current time: the window manager's own change came after any time of ours.
    x11.xSetInputFocus (display, own, RevertToParent, CurrentTime);
    x11.xFlush (display);
    return true;
#else
    juce::ignoreUnused (peer);
#endif
    return false;
}
} // namespace vesk
