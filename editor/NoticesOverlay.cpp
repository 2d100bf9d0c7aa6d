/*
 * Shows the third-party notices text in a card centred over a dimmed layer covering the whole
 * component. show builds the read-only text editor and the Close button on first use and lays them
 * out through resized; dismiss hides the overlay at once and frees both children on a later
 * message-loop turn unless the overlay was shown again by then. A click outside the card, the
 * Escape key or the Close button each lead to dismiss. paint and resized both place things from
 * cardBounds, so the card, its title row and its children always line up.
 */
#include "editor/NoticesOverlay.h"

#include "editor/EditorWidgets.h"

namespace kelnotices
{
namespace
{
// Returns an empty string when the resource is missing or has no bytes, so the text editor then
// simply shows nothing.
juce::String noticesText()
{
    const auto text = findNoticesResource ("THIRD-PARTY-NOTICES.txt");
    if (text.data == nullptr || text.size <= 0)
        return {};
    return juce::String::fromUTF8 (text.data, text.size);
}
} // namespace

Overlay::Overlay()
{
    // Keyboard focus lets keyPressed see Escape while the overlay is up.
    setWantsKeyboardFocus (true);
    // Clicks on the dimmed area land on the overlay itself and reach mouseDown; clicks on the text
    // editor or button go to them.
    setInterceptsMouseClicks (true, true);
}

Overlay::~Overlay() = default;

juce::Rectangle<int> Overlay::cardBounds() const
{
    const auto b = getLocalBounds();
    // The card is the overlay less a 20-pixel margin on each side, kept within 200..720 by
    // 160..560. For a 960 x 600 overlay: width 720 and height 560, placed at (120, 20). If the
    // overlay is narrower than 240 pixels the card stays 200 wide and centring gives it a negative
    // x.
    const int cw = juce::jlimit (200, 720, b.getWidth() - 40);
    const int ch = juce::jlimit (160, 560, b.getHeight() - 40);
    return { b.getX() + (b.getWidth() - cw) / 2, b.getY() + (b.getHeight() - ch) / 2, cw, ch };
}

void Overlay::show()
{
    // The children are created only when none exist, so a second show before the deferred cleanup
    // in dismiss reuses them.
    if (textEditor == nullptr)
    {
        textEditor = std::make_unique<juce::TextEditor>();
        textEditor->setMultiLine (true, false);
        textEditor->setReadOnly (true);
        textEditor->setCaretVisible (false);
        textEditor->setScrollbarsShown (true);
        textEditor->setColour (juce::TextEditor::backgroundColourId, fieldColour);
        textEditor->setColour (juce::TextEditor::textColourId, textColour);
        textEditor->setColour (juce::TextEditor::outlineColourId, textColour.withAlpha (0.2f));
        textEditor->setColour (juce::TextEditor::focusedOutlineColourId, textColour.withAlpha (0.2f));
        textEditor->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
        textEditor->setText (noticesText(), false);
        // Starts the view at the first line of the notices rather than wherever setText left the
        // caret.
        textEditor->moveCaretToTop (false);
        addAndMakeVisible (*textEditor);

        closeButton = std::make_unique<juce::TextButton> ("Close");
        closeButton->setColour (juce::TextButton::buttonColourId, buttonColour);
        closeButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
        closeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        closeButton->onClick = [this] { dismiss(); };
        addAndMakeVisible (*closeButton);
    }

    // Needed because the children may be new and had no bounds; resized does nothing while either
    // child is null.
    resized();
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void Overlay::dismiss()
{
    setVisible (false);

    // The children go on a later turn of the message loop: dismiss may run from inside
    // the Close button's own click.
    juce::Component::SafePointer<Overlay> self (this);
    juce::MessageManager::callAsync ([self] {
        // A show call that ran between dismiss and this callback makes the overlay visible again,
        // and its children must then stay.
        if (self == nullptr || self->isVisible())
            return;
        self->textEditor.reset();
        self->closeButton.reset();
    });
}

void Overlay::mouseDown (const juce::MouseEvent& event)
{
    // Clicks inside the card but not on a child land here too and are ignored.
    if (! cardBounds().contains (event.getPosition()))
        dismiss();
}

void Overlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    const auto card = cardBounds();
    g.setColour (cardColour);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);
    g.setColour (textColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // The title takes the top 40 pixels of the card, which resized leaves free by starting the
    // text editor 44 pixels below the card's top.
    g.drawText ("Third-party notices", card.getX() + 16, card.getY(), juce::jmax (card.getWidth() - 32, 0),
                juce::jmin (card.getHeight(), 40), juce::Justification::centredLeft, true);
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }
    return false;
}

void Overlay::resized()
{
    if (textEditor == nullptr || closeButton == nullptr)
        return;

    const auto card = cardBounds();
    const int x = card.getX() + 16, y = card.getY() + 16;
    // Worked for the 720 x 560 card at (120, 20): x 136, y 36, inner area 688 x 528; title row h1
    // 28, button row h3 32, text area h2 468. The editor gets (136, 64, 688, 460), keeping 8
    // pixels clear above the button row, and the button (728, 534, 96, 28) sits at the right of
    // the button row. The jmin and jmax calls keep every size at zero or above when the card is
    // tiny.
    const int iw = juce::jmax (card.getWidth() - 32, 0), ih = juce::jmax (card.getHeight() - 32, 0);
    const int h1 = juce::jmin (ih, 28);
    const int h3 = juce::jmin (ih - h1, 32);
    const int h2 = ih - h1 - h3;
    textEditor->setBounds (x, y + h1, iw, h2 - juce::jmin (h2, 8));
    closeButton->setBounds (x + iw - juce::jmin (iw, 96), y + h1 + h2 + 2, juce::jmin (iw, 96), juce::jmax (h3 - 4, 0));
}
} // namespace kelnotices
