#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kelnotices
{
// The third-party notices on a card over the dimmed editor. Hidden until shown; its
// children exist only while it is (or was just) on screen.
class Overlay : public juce::Component
{
public:
    Overlay();
    ~Overlay() override;

    void show();
    void dismiss();

    // The card inside the overlay's bounds, in its own coordinates.
    juce::Rectangle<int> cardBounds() const;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    std::unique_ptr<juce::TextEditor> textEditor;
    std::unique_ptr<juce::TextButton> closeButton;
    juce::Colour cardColour { 0xff1c1e22 };
    juce::Colour textColour { 0xffe8e8e8 };
    juce::Colour buttonColour { 0xff3a78f2 };
    juce::Colour fieldColour { 0xff121417 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};
} // namespace kelnotices
