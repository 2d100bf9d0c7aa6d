#include "editor/KeyFocus.h"

#include "editor/HolderFocus.h"

namespace vesk
{
KeyFocus::KeyFocus (juce::Component& w) : window (w) { juce::Desktop::getInstance().addFocusChangeListener (this); }

KeyFocus::~KeyFocus()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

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
        target = heldControl();
    if (target == nullptr)
        target = &window;
    if (! target->hasKeyboardFocus (true))
        target->grabKeyboardFocus();
}

void KeyFocus::takeBackAfterWindow()
{
    takeBack();
    checksLeft = 20;
    startTimer (50);
}

// Ends once the editor's window has the focus, or moved it there, or after a second.
void KeyFocus::timerCallback()
{
    if (--checksLeft <= 0)
        stopTimer();
    if (! window.isShowing() || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    auto* peer = window.getPeer();
    if (peer == nullptr || peer->isFocused() || takeFocusFromHolder (*peer))
        stopTimer();
}

void KeyFocus::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || ! (focused == &window || window.isParentOf (focused)))
        return;
    if (auto* overlay = shownOverlay(); overlay != nullptr)
    {
        if (! overlay->hasKeyboardFocus (true))
            overlay->grabKeyboardFocus();
        return;
    }

    if (focused != &window)
    {
        if (! isInOverlay (*focused))
            held = focused;
        return;
    }

    // The window itself takes the keys only when JUCE falls back to it: an overlay hidden
    // hands them to its parent, and a window that regains the system's focus may too. They
    // go back to the control that had them.
    if (auto* control = heldControl(); control != nullptr
                                       && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
        control->grabKeyboardFocus();
}

// The overlays are the window's children that take keys; the face takes none itself.
juce::Component* KeyFocus::shownOverlay() const
{
    for (int i = window.getNumChildComponents(); --i >= 0;)
        if (auto* child = window.getChildComponent (i); child->isVisible() && child->getWantsKeyboardFocus())
            return child;
    return nullptr;
}

bool KeyFocus::isInOverlay (const juce::Component& component) const
{
    const auto* c = &component;
    while (c->getParentComponent() != nullptr && c->getParentComponent() != &window)
        c = c->getParentComponent();
    return c->getParentComponent() == &window && c->getWantsKeyboardFocus();
}

juce::Component* KeyFocus::heldControl() const
{
    auto* control = held.getComponent();
    if (control == nullptr || ! window.isParentOf (control) || ! control->isShowing() || ! control->isEnabled()
        || ! control->getWantsKeyboardFocus())
        return nullptr;
    return control;
}
} // namespace vesk
