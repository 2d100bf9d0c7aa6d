// JUCE's X11 declarations (the display connection, its symbols and lock) come with its GUI
// header when asked for; elsewhere this asks for nothing.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/QueuedInputWake.h"

namespace vesk
{
namespace
{
// Often enough that a waiting click or key is not felt as late.
constexpr int checkIntervalMs = 25;
} // namespace

QueuedInputWake::QueuedInputWake (juce::Component& w) : window (w)
{
#if JUCE_LINUX || JUCE_BSD
    startTimer (checkIntervalMs);
#endif
}

QueuedInputWake::~QueuedInputWake() { stopTimer(); }

void QueuedInputWake::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (peer == nullptr || display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x11.xEventsQueued (display, QueuedAlready) == 0)
        return;

    // No message type: the editor's window ignores it; it only makes the connection readable.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    wake.xclient.message_type = None;
    wake.xclient.format = 32;
    x11.xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
    x11.xFlush (display);
#endif
}
} // namespace vesk
