// Draws every kit widget and animated view in each of its states, and the whole
// face, at physical scales 1, 1.5 and 2 into one PNG sheet.
#include "DemoFace.h"

#include <vector>

namespace
{
using kirvanegallery::DemoFace;
using kirvanegallery::render;

// A knob whose hover and press states are set by the gallery rather than a mouse.
class StateKnob : public krvnkit::RoomKnob
{
public:
    using krvnkit::RoomKnob::RoomKnob;
    // Replaces the mouse-driven hover, press and focus flags; currentState takes only disabled and
    // learnHighlight from the knob itself.
    veskkit::KnobState forced;

protected:
    veskkit::KnobState currentState() const override
    {
        // Starts from the forced copy, so fields the gallery never sets keep their default values.
        auto s = forced;
        s.disabled = ! isEnabled();
        s.learnHighlight = learnHighlight;
        return s;
    }
};

// One picture on a sheet with the caption printed under it.
struct Tile
{
    juce::String caption;
    juce::Image image;
};

// Shared across all three sheets: Sheet::row appends here, and main prints each entry and exits
// with 1 if any exist.
juce::StringArray blankTiles;

// Compares every pixel with the top-left one, so the cost is one read per pixel; render guarantees
// at least one pixel, so (0, 0) always exists.
bool isFlat (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto first = data.getPixelColour (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y) != first)
                return false;
    return true;
}

// Collects the rows for one physical scale; compose then lays them out into one image.
class Sheet
{
public:
    explicit Sheet (float s) : scale (s) {}

    // Widgets always draw something; the views and the face show the embedded pictures,
    // which may be plain, so only widget rows are checked for blank tiles.
    void row (const juce::String& title, std::vector<Tile> tiles, bool widgets = true)
    {
        // The check runs as each row is added, and the entry reads like "LED meter / silent at
        // 1.5".
        for (const auto& t : tiles)
            if (widgets && isFlat (t.image))
                blankTiles.add (title + " / " + t.caption + " at " + juce::String (scale, 1));
        rows.push_back ({ title, std::move (tiles) });
    }

    // Two passes with the same arithmetic: the first measures, the second draws, so any change to
    // spacing must be made in both. A tile slot is at least 90 wide: a row of two 60-wide tiles
    // needs 12 + (90 + 12) * 2 = 216 pixels.
    juce::Image compose() const
    {
        const int pad = 12, captionH = 16, titleH = 22;
        // Height starts with room for the sheet title; each row then adds its title, tallest tile,
        // caption and padding.
        int width = 0, height = titleH + pad;
        for (const auto& r : rows)
        {
            int x = pad, h = 0;
            for (const auto& t : r.tiles)
            {
                x += juce::jmax (t.image.getWidth(), 90) + pad;
                h = juce::jmax (h, t.image.getHeight());
            }
            width = juce::jmax (width, x);
            height += titleH + h + captionH + pad;
        }

        // Cleared on creation, then fully covered by fillAll before anything is drawn.
        juce::Image sheet (juce::Image::RGB, width, height, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff3a3c42));
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("Physical scale " + juce::String (scale, 1), pad, 2, width - 2 * pad, titleH, juce::Justification::centredLeft);

        // Rows begin under the sheet title, which is drawn from y = 2 in the same titleH-high
        // band.
        int y = titleH + pad;
        for (const auto& r : rows)
        {
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (14.0f, juce::Font::bold));
            g.drawText (r.title, pad, y, width - 2 * pad, titleH, juce::Justification::centredLeft);
            y += titleH;
            int x = pad, h = 0;
            for (const auto& t : r.tiles)
            {
                g.drawImageAt (t.image, x, y);
                g.setColour (juce::Colour (0xffd0d2d8));
                g.setFont (juce::Font (12.0f));
                // The caption sits one pixel under its own image, in a slot as wide as the column
                // advance below.
                g.drawText (t.caption, x, y + t.image.getHeight() + 1, juce::jmax (t.image.getWidth(), 90), captionH,
                            juce::Justification::centredLeft);
                x += juce::jmax (t.image.getWidth(), 90) + pad;
                h = juce::jmax (h, t.image.getHeight());
            }
            // The next row starts below this row's tallest tile, so short tiles leave a gap under
            // them.
            y += h + captionH + pad;
        }
        return sheet;
    }

private:
    struct Row
    {
        juce::String title;
        std::vector<Tile> tiles;
    };
    float scale;
    std::vector<Row> rows;
};

// The knob drawn on a dark piece of the face, so its light texts show as in the editor.
juce::Image onFace (juce::Component& c, float scale)
{
    // render leaves transparent pixels wherever the widget does not paint; drawing it over an
    // opaque dark fill makes the tile opaque at the widget's own size.
    juce::Image widget = render (c, scale);
    juce::Image tile (juce::Image::RGB, widget.getWidth(), widget.getHeight(), true);
    juce::Graphics g (tile);
    g.fillAll (juce::Colour (0xff16171b));
    g.drawImageAt (widget, 0, 0);
    return tile;
}

// Builds one tile per state, each from a fresh knob so no state carries into the next; only kinds
// other than smallKnob get a readout and end captions.
std::vector<Tile> knobTiles (const vesk::FontPair& fonts, const vesk::face::Knob& place, float scale)
{
    const int kind = place.kind;
    const float diameter = place.diameter;
    const char* name = place.caption;
    struct State
    {
        const char* caption;
        float value;
        bool over, down, enabled, focused, learn;
    };
    const State states[] = { { "0", 0.0f, false, false, true, false, false },
                             { "mid", 0.5f, false, false, true, false, false },
                             { "full", 1.0f, false, false, true, false, false },
                             { "hovered", 0.5f, true, false, true, false, false },
                             { "dragged", 0.7f, true, true, true, false, false },
                             { "disabled", 0.5f, false, false, false, false, false },
                             { "focused", 0.5f, false, false, true, true, false },
                             { "MIDI learn", 0.5f, false, false, true, false, true } };
    std::vector<Tile> tiles;
    for (const auto& st : states)
    {
        const float half = diameter / 2.0f;
        // The knob receives its centre as a position offset from its radius, plus the face's
        // caption and diameter for this kind.
        StateKnob knob (&fonts, veskkit::editorStyle, kind, name, vesk::palette().accent, { half + 60.0f, half + 40.0f }, diameter);
        knob.setRange (0.0, 1.0);
        knob.setValue (st.value, juce::dontSendNotification);
        knob.valueText = [] (double v) { return percentText ((float) v); };
        if (kind != veskkit::smallKnob)
        {
            knob.readoutText = [] (double v) { return driveText ((float) v); };
            knob.lowCaption = "0";
            knob.highCaption = "100";
        }
        // The flags go to forced because currentState ignores the real mouse; disabled goes
        // through setEnabled, since currentState reads isEnabled.
        knob.forced.highlighted = st.over;
        knob.forced.down = st.down;
        knob.forced.focused = st.focused;
        knob.learnHighlight = st.learn;
        knob.setEnabled (st.enabled);
        tiles.push_back ({ st.caption, onFace (knob, scale) });
    }
    return tiles;
}

// Each tile uses a fresh meter so no earlier peak carries over; the meter takes the out meter's
// face size.
std::vector<Tile> meterTiles (const vesk::FontPair& fonts, float scale)
{
    struct Levels
    {
        const char* caption;
        float left, right;
        int fallSteps;
    };
    // Peaks in linear amplitude; fallSteps silent 0.1 s calls follow the peak.
    const Levels levels[] = { { "silent", 0.0f, 0.0f, 0 }, { "-40 / -30 dB", 0.01f, 0.0316f, 0 }, { "-12 dB", 0.251f, 0.251f, 0 }, { "-1.5 / -1.6 dB", 0.841f, 0.832f, 0 }, { "0 dB", 1.0f, 1.0f, 0 }, { "0 dB, 0.3 s after", 1.0f, 1.0f, 3 }, { "0 dB, 1 s after", 1.0f, 1.0f, 10 } };
    std::vector<Tile> tiles;
    for (const auto& l : levels)
    {
        vesk::LedMeter meter (&fonts, "OUT");
        meter.setSize (vesk::face::outMeter.width, vesk::face::outMeter.height);
        meter.setLevels (l.left, l.right, 0.0);
        // Each silent call passes 0.1 s, so 3 steps show the meter 0.3 s after the peak and 10
        // steps show it after 1 s.
        for (int i = 0; i < l.fallSteps; ++i)
            meter.setLevels (0.0f, 0.0f, 0.1);
        tiles.push_back ({ l.caption, render (meter, scale) });
    }
    return tiles;
}

// Restores buttonNormal after drawing, so later tiles drawn from the same button start from the
// normal state.
juce::Image buttonState (juce::Button& b, juce::Button::ButtonState state, float scale)
{
    b.setState (state);
    auto image = render (b, scale);
    b.setState (juce::Button::buttonNormal);
    return image;
}

// Draws every header row except B once as built, then B in four states and undo disabled.
std::vector<Tile> darkKeyTiles (const vesk::FontPair& fonts, float scale)
{
    std::vector<Tile> tiles;
    const auto sized = [] (vesk::DarkKey& key, const vesk::face::HeaderKey& row) {
        key.setSize (row.bounds.width, row.bounds.height);
    };
    for (const auto& row : vesk::face::headerKeys)
    {
        if (row.action == vesk::face::HeaderAction::selectB)
            continue; // B's states follow
        vesk::DarkKey key (&fonts, row);
        sized (key, row);
        tiles.push_back ({ row.name, render (key, scale) });
    }
    const auto& bRow = vesk::face::headerKey (vesk::face::HeaderAction::selectB);
    vesk::DarkKey key (&fonts, bRow);
    sized (key, bRow);
    tiles.push_back ({ "B off", render (key, scale) });
    // active is cleared again before the hover and press tiles, so those show an inactive B.
    key.active = true;
    tiles.push_back ({ "B on", render (key, scale) });
    key.active = false;
    tiles.push_back ({ "B hovered", buttonState (key, juce::Button::buttonOver, scale) });
    tiles.push_back ({ "B pressed", buttonState (key, juce::Button::buttonDown, scale) });
    const auto& undoRow = vesk::face::headerKey (vesk::face::HeaderAction::undo);
    vesk::DarkKey undo (&fonts, undoRow);
    sized (undo, undoRow);
    undo.setEnabled (false);
    tiles.push_back ({ "Undo disabled", render (undo, scale) });
    return tiles;
}

std::vector<Tile> footTiles (const vesk::FontPair& fonts, float scale)
{
    std::vector<Tile> tiles;
    // The first tile shows the key as constructed, before lit is cleared below, and the caption
    // names it lit.
    vesk::EngageKey engage (&fonts);
    engage.setSize (vesk::face::engageKey.width, vesk::face::engageKey.height);
    tiles.push_back ({ "ENGAGE lit", render (engage, scale) });
    tiles.push_back ({ "lit pressed", buttonState (engage, juce::Button::buttonDown, scale) });
    engage.lit = false;
    tiles.push_back ({ "bypassed", render (engage, scale) });
    tiles.push_back ({ "bypassed hovered", buttonState (engage, juce::Button::buttonOver, scale) });

    vesk::PresetField field (&fonts);
    field.setSize (vesk::face::presetField.width, vesk::face::presetField.height);
    field.presetName = "Studio / Warm Crunch";
    field.badge = "FACTORY";
    tiles.push_back ({ "preset", render (field, scale) });
    // The same field is reused; a name longer than the field shows how it is drawn when it does
    // not fit.
    field.presetName = "A very long user preset name that will not fit";
    field.badge = "USER";
    tiles.push_back ({ "long user preset, hovered", buttonState (field, juce::Button::buttonOver, scale) });
    return tiles;
}

std::vector<Tile> kitKeyTiles (const vesk::FontPair& fonts, float scale)
{
    std::vector<Tile> tiles;
    // One key goes through all its states; each change is undone before the next tile, so every
    // caption describes exactly one state.
    krvnkit::FootKey cab (&fonts, veskkit::editorStyle, vesk::palette().accent, true);
    cab.setButtonText ("CAB");
    cab.setSize (vesk::face::cabKey.width, vesk::face::cabKey.height);
    tiles.push_back ({ "CAB off", onFace (cab, scale) });
    cab.setToggleState (true, juce::dontSendNotification);
    tiles.push_back ({ "CAB on", onFace (cab, scale) });
    cab.setToggleState (false, juce::dontSendNotification);
    cab.setState (juce::Button::buttonOver);
    tiles.push_back ({ "off hovered", onFace (cab, scale) });
    cab.setState (juce::Button::buttonDown);
    tiles.push_back ({ "off pressed", onFace (cab, scale) });
    cab.setState (juce::Button::buttonNormal);
    // The toggle is set back on before disabling, so the last tile shows an on key that is
    // disabled.
    cab.setToggleState (true, juce::dontSendNotification);
    cab.setEnabled (false);
    tiles.push_back ({ "on disabled", onFace (cab, scale) });
    cab.setEnabled (true);

    veskkit::Key twoLines (&fonts, veskkit::editorStyle, vesk::palette().accent, false);
    twoLines.setButtonText ("Two\nlines");
    twoLines.setSize (70, 34);
    tiles.push_back ({ "two-line label", onFace (twoLines, scale) });
    veskkit::Key wide (&fonts, veskkit::editorStyle, vesk::palette().accent, true);
    wide.setButtonText ("A label far too wide");
    wide.setSize (90, 28);
    tiles.push_back ({ "shrunk label", onFace (wide, scale) });
    return tiles;
}

// A fresh selector for each selection; the last one is first hovered, then hovered is set back to
// -1 so the disabled tile shows no hover.
std::vector<Tile> selectorTiles (const vesk::FontPair& fonts, float scale)
{
    std::vector<Tile> tiles;
    for (int selected = 0; selected < 3; ++selected)
    {
        krvnkit::ChoiceKeys type (&fonts, veskkit::editorStyle, "Type", { "MID", "OPEN", "BOOST" }, vesk::palette().accent);
        type.setSize (vesk::face::typeKeys.width, vesk::face::typeKeys.height);
        type.selected = selected;
        tiles.push_back ({ "selected " + juce::String (selected), onFace (type, scale) });
    }
    krvnkit::ChoiceKeys type (&fonts, veskkit::editorStyle, "Type", { "MID", "OPEN", "BOOST" }, vesk::palette().accent);
    type.setSize (vesk::face::typeKeys.width, vesk::face::typeKeys.height);
    type.hovered = 2;
    tiles.push_back ({ "MID, BOOST hovered", onFace (type, scale) });
    type.hovered = -1;
    type.setEnabled (false);
    tiles.push_back ({ "disabled", onFace (type, scale) });
    return tiles;
}

// Changes the views of the shared face in place and does not restore them, so the Face row drawn
// after this shows sun 24, haze 1 / 0.99 and logo 8 rather than the constructor's pose.
std::vector<Tile> motionTiles (DemoFace& face, float scale)
{
    std::vector<Tile> tiles;
    for (int f : { 0, 12, 24 })
    {
        face.sunView.frame = f;
        tiles.push_back ({ "sun " + juce::String (f), render (face.sunView, scale) });
    }
    const std::pair<float, double> haze[] = { { 0.0f, 0.0 }, { 0.5f, 0.5 }, { 1.0f, 0.99 } };
    for (const auto& h : haze)
    {
        face.hazeView.setLevel (h.first, h.second);
        // The caption reads level and phase back from the view, so it shows what setLevel stored
        // rather than the requested pair.
        tiles.push_back ({ "haze " + juce::String (face.hazeView.level) + "/" + juce::String (face.hazeView.phase),
                           render (face.hazeView, scale) });
    }
    for (int f : { 0, 4, 8 })
    {
        face.logoView.frame = f;
        tiles.push_back ({ "logo " + juce::String (f), render (face.logoView, scale) });
    }
    return tiles;
}
} // namespace

// The output path is the first argument taken relative to the working directory, or
// kit-gallery.png there; the exit code is 1 on a write failure or any blank tile.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File out (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                   : juce::File::getCurrentWorkingDirectory().getChildFile ("kit-gallery.png"));

    // One face serves every scale: its fonts draw every widget tile and its views are reused by
    // motionTiles.
    DemoFace face;
    const auto& fonts = face.fonts;
    std::vector<juce::Image> sections;
    // Every scale gets a full sheet of the same rows, laid out on its own.
    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        Sheet sheet (scale);
        sheet.row ("Large knob (DRIVE)", knobTiles (fonts, vesk::face::drive, scale));
        sheet.row ("Medium knob (BODY)", knobTiles (fonts, vesk::face::body, scale));
        sheet.row ("Small knob (MIX)", knobTiles (fonts, vesk::face::mix, scale));
        sheet.row ("LED meter", meterTiles (fonts, scale));
        sheet.row ("Header keys", darkKeyTiles (fonts, scale));
        sheet.row ("ENGAGE and preset field", footTiles (fonts, scale));
        sheet.row ("Kit keys", kitKeyTiles (fonts, scale));
        sheet.row ("TYPE selector", selectorTiles (fonts, scale));
        sheet.row ("Motion views: first, middle, last frame", motionTiles (face, scale), false);
        sheet.row ("Face", { { "whole face", render (face, scale) } }, false);
        sections.push_back (sheet.compose());
    }

    // Sheets stack vertically: the width is the widest sheet's and the height is their sum.
    int width = 0, height = 0;
    for (const auto& s : sections)
    {
        width = juce::jmax (width, s.getWidth());
        height += s.getHeight();
    }
    // Narrower sheets leave an uncovered strip on the right, which fillAll paints.
    juce::Image all (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (all);
        g.fillAll (juce::Colour (0xff3a3c42));
        int y = 0;
        for (const auto& s : sections)
        {
            g.drawImageAt (s, 0, y);
            y += s.getHeight();
        }
    }

    // A tile that is one flat colour means a state drew nothing.
    int blank = 0;
    // Every blank tile is printed before any exit, so one run lists them all.
    for (const auto& caption : blankTiles)
    {
        std::fprintf (stderr, "blank tile: %s\n", caption.toRawUTF8());
        ++blank;
    }

    // The old file is deleted first because a JUCE FileOutputStream appends to an existing file.
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    // On a write failure the run stops with 1, without the size line.
    if (! stream.openedOk() || ! png.writeImageToStream (all, stream))
    {
        std::fprintf (stderr, "cannot write %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%s (%d x %d)\n", out.getFullPathName().toRawUTF8(), width, height);
    // The sheet is written even when blank tiles were found; only the exit code reports them.
    return blank == 0 ? 0 : 1;
}
