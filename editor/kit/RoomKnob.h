#pragma once

#include "editor/kit/Knob.h"

namespace krvn
{
class UndoHistory;
}

namespace krvnkit
{
// The editor's knob: placed by its centre and diameter in the 960 x 600 design,
// with a small variant (smallKnob) that labels itself and a wheel that undoes in bursts.
class RoomKnob : public veskkit::Knob
{
public:
    RoomKnob (const vesk::FontPair* fonts, int style, int kind, const juce::String& name, juce::Colour accent,
              juce::Point<float> centre, float diameter);

    vesk::TextRunList layoutSmallTexts();
    veskkit::KnobState stateFlags() const;

    juce::String roomLabel;
    int roomKind = veskkit::largeKnob;
    float roomDiameter = 0.0f;
    juce::Point<float> roomCentre;
    krvn::UndoHistory* undoHistory = nullptr;
    const vesk::FontPair* roomFonts = nullptr;
    double lastWheelMs = -1.0e9;

    // Wheel steps closer together than this form one undo step.
    static constexpr double wheelBurstMs = 650.0;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void valueChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomKnob)
};
} // namespace krvnkit
