#pragma once

#include "editor/kit/KitNumbers.h"

// Where everything sits on the editor's 960 x 600 face, in design units: the one place
// that says so. The editor, the scene, the gallery's demo face and the tests take their
// places from here, and the window checks read it as JSON made from this table at build
// time (tests/window/FaceLayoutJson.cpp). Plain data, so that the JSON needs no JUCE.
namespace vesk::face
{
struct Box
{
    int x, y, width, height;

    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
    constexpr int centreX() const { return x + width / 2; }
    constexpr int centreY() const { return y + height / 2; }
};

struct Spot
{
    int x, y;
};

constexpr int width = 960, height = 600;

// The three bands: the header bar, the scene picture between, the footer bar.
constexpr Box header { 0, 0, width, 40 };
constexpr Box scene { 0, header.bottom(), width, 504 };
constexpr Box footer { 0, scene.bottom(), width, height - scene.bottom() };

// The maker's wordmark (as wide as its aspect ratio makes it) and the two-word title
// below it, at the header's left.
constexpr Spot wordmark { 24, 8 };
constexpr int wordmarkHeight = 10;
constexpr Box title { 24, 21, 210, 14 };

// The two faint separators in the footer, either side of the CAB key.
constexpr Box separators[] = { { 346, 554, 1, 36 }, { 786, 554, 1, 36 } };

// The animated views over the scene; the sun picture's place is the sun view's.
constexpr Box sun { 384, 168, 192, 108 };
constexpr Box haze { 392, 276, 176, 56 };
constexpr Box logo { 284, 46, 392, 100 };

// The light: the centre of the sun's disc, whose column the haze's glow and beam and the
// glow behind the logo share, and the centre of the dusk sky drawn when the scene picture
// is missing.
constexpr Spot sunDisc { sun.centreX(), 249 };
constexpr Spot duskCentre { sunDisc.x, 190 };

// A knob by its centre and diameter.
struct Knob
{
    const char* caption;
    int kind;
    float diameter;
    Spot centre;
};

constexpr Knob drive { "Drive", veskkit::largeKnob, 150.0f, { 168, 318 } };
constexpr Knob tone { "Tone", veskkit::largeKnob, 150.0f, { 792, 318 } };
constexpr Knob body { "Body", veskkit::mediumKnob, 56.0f, { 168, 484 } };
constexpr Knob clean { "Clean", veskkit::mediumKnob, 56.0f, { 792, 484 } };
constexpr Knob mix { "Mix", veskkit::smallKnob, 22.0f, { 178, 572 } };
constexpr Knob knobs[] = { drive, tone, body, clean, mix };

constexpr Box typeKeys { 319, 474, 322, 44 }; // MID, OPEN and BOOST side by side, equally wide
constexpr int typeSegments = 3;
constexpr Box presetField { 304, 6, 216, 28 };
constexpr Box inMeter { 24, 544, 120, 56 };
constexpr Box outMeter { 212, 544, 120, 56 };
constexpr Box engageKey { 800, 552, 136, 40 };
constexpr Box cabKey { 510, 558, 112, 28 };

// The footswitch takes clicks on its lamp alone, whose centre lies 19 in from the key's
// right edge (vesk::EngageKey).
constexpr Spot engageLamp { engageKey.right() - 19, engageKey.centreY() };

// The header keys, left to right, each with what a click on it does.
enum class HeaderAction
{
    presetMenu,
    save,
    previousPreset,
    nextPreset,
    selectA,
    selectB,
    copyAToB,
    undo,
    redo,
    settingsMenu,
    help
};

struct HeaderKey
{
    const char* name; // the component name
    int glyph;        // noGlyph: the text instead
    const char* text;
    Box bounds;
    HeaderAction action;
};

constexpr int headerKeyTop = 6, headerKeyHeight = 28;

constexpr HeaderKey headerKeys[] = {
    { "Menu", menuGlyph, "", { 240, headerKeyTop, 28, headerKeyHeight }, HeaderAction::presetMenu },
    { "Save", saveGlyph, "", { 272, headerKeyTop, 28, headerKeyHeight }, HeaderAction::save },
    { "Previous preset", previousGlyph, "", { 524, headerKeyTop, 28, headerKeyHeight }, HeaderAction::previousPreset },
    { "Next preset", nextGlyph, "", { 556, headerKeyTop, 28, headerKeyHeight }, HeaderAction::nextPreset },
    { "A", noGlyph, "A", { 684, headerKeyTop, 28, headerKeyHeight }, HeaderAction::selectA },
    { "B", noGlyph, "B", { 716, headerKeyTop, 28, headerKeyHeight }, HeaderAction::selectB },
    { "A>B", noGlyph, "A>B", { 748, headerKeyTop, 44, headerKeyHeight }, HeaderAction::copyAToB },
    { "Undo", undoGlyph, "", { 804, headerKeyTop, 28, headerKeyHeight }, HeaderAction::undo },
    { "Redo", redoGlyph, "", { 836, headerKeyTop, 28, headerKeyHeight }, HeaderAction::redo },
    { "Settings", settingsGlyph, "", { 876, headerKeyTop, 28, headerKeyHeight }, HeaderAction::settingsMenu },
    { "Help", helpGlyph, "", { 908, headerKeyTop, 28, headerKeyHeight }, HeaderAction::help },
};

constexpr const HeaderKey& headerKey (HeaderAction action) { return headerKeys[(int) action]; }

constexpr bool headerKeysInActionOrder()
{
    for (int i = 0; i < (int) (sizeof (headerKeys) / sizeof (headerKeys[0])); ++i)
        if ((int) headerKeys[i].action != i)
            return false;
    return true;
}
static_assert (headerKeysInActionOrder(), "headerKey() finds a row by its action's number");
} // namespace vesk::face
