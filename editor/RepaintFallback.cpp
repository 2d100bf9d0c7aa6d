#include "editor/RepaintFallback.h"

namespace vesk
{
namespace
{
// A display refreshes at least this often; longer without a vertical blank means none comes.
constexpr double vBlankGapMs = 250.0;
} // namespace

RepaintFallback::RepaintFallback (juce::Component& editor)
    : vBlank (&editor, [this] { lastVBlankMs = juce::Time::getMillisecondCounterHiRes(); })
{
#if JUCE_WINDOWS
    startTimerHz (60);
#endif
}

RepaintFallback::~RepaintFallback() { stopTimer(); }

void RepaintFallback::timerCallback()
{
    if (juce::Time::getMillisecondCounterHiRes() - lastVBlankMs < vBlankGapMs)
        return;

    // Every window of the plug-in: the editor's, its menus', its alerts'. A flush can run
    // other messages that close a window, so each is looked up again before its turn.
    // Windows that are not opaque (drop shadows) are redrawn whole on every flush, and
    // need no repaint after their first.
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        windows.add (&juce::ComponentPeer::getPeer (i)->getComponent());

    for (auto& window : windows)
        if (window != nullptr && window->isOpaque())
            if (auto* peer = window->getPeer())
                peer->performAnyPendingRepaintsNow();
}
} // namespace vesk
