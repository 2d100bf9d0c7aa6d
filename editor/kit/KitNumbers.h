#pragma once

// The kit's numbered things by name. Plain enumerations that stand for the numbers the
// widgets take, so the widgets keep their int fields and callers say which one they mean.
namespace veskkit
{
// The one drawing style the editor gives every kit widget; other numbers draw as it.
constexpr int editorStyle = 4;

// A knob's size class: the large one with a centred value, the medium one, and the
// small one that labels itself.
enum KnobKind : int
{
    largeKnob = 0,
    mediumKnob = 1,
    smallKnob = 2
};
} // namespace veskkit

namespace vesk
{
// The line glyphs that keys draw; noGlyph draws nothing (the key shows its text).
enum Glyph : int
{
    noGlyph = 0,
    menuGlyph = 1,
    saveGlyph = 2,
    previousGlyph = 3,
    nextGlyph = 4,
    undoGlyph = 5,
    redoGlyph = 6,
    settingsGlyph = 7,
    helpGlyph = 8,
    powerGlyph = 9
};
} // namespace vesk
