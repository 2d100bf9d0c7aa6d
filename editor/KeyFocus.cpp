#include "editor/KeyFocus.h"

namespace vesk
{
KeyFocus::KeyFocus (juce::Component& w) : window (w) { juce::Desktop::getInstance().addFocusChangeListener (this); }

KeyFocus::~KeyFocus() { juce::Desktop::getInstance().removeFocusChangeListener (this); }

void KeyFocus::takeBack()
{
    if (! window.isShowing() || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;

    // JUCE's own grab asks the system only when its record says another component has
    // the focus.
    if (auto* peer = window.getPeer(); peer != nullptr && ! peer->isFocused())
        peer->grabFocus();

    auto* target = shownOverlay();
    if (target == nullptr)
        target = &window;
    if (! target->hasKeyboardFocus (true))
        target->grabKeyboardFocus();
}

void KeyFocus::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || ! (focused == &window || window.isParentOf (focused)))
        return;
    if (auto* overlay = shownOverlay(); overlay != nullptr && ! overlay->hasKeyboardFocus (true))
        overlay->grabKeyboardFocus();
}

// The overlays are the window's children that take keys; the face takes none itself.
juce::Component* KeyFocus::shownOverlay() const
{
    for (int i = window.getNumChildComponents(); --i >= 0;)
        if (auto* child = window.getChildComponent (i); child->isVisible() && child->getWantsKeyboardFocus())
            return child;
    return nullptr;
}
} // namespace vesk
