/*
 * Builds a still copy of the editor's face from kit widgets alone, for the gallery sheet and the
 * benchmark to draw. The free helpers load the embedded fonts and wordmark, DemoFace places each
 * widget at its face position with fixed demo values, and render draws any component into an image
 * at a physical scale. DemoFace's members rely on declaration order: fonts is set before kitFonts
 * copies it, and sceneImages exists before the motion views that keep its address.
 */
#pragma once

#include "editor/EmbeddedResources.h"
#include "editor/FacePlaces.h"
#include "editor/Palette.h"
#include "editor/Scene.h"
#include "editor/kit/Keys.h"
#include "editor/kit/RoomKnob.h"
#include "editor/kit/LedMeter.h"
#include "editor/motion/MotionViews.h"
#include "processor/Parameters.h"

#include <array>
#include <memory>

namespace kirvanegallery
{
using vesk::face::bounds;

// Gives a null typeface when the resource is missing or empty; size starts at zero so a lookup
// that leaves it untouched also counts as missing.
inline juce::Typeface::Ptr embeddedTypeface (const char* fileName)
{
    int size = 0;
    if (const char* data = findEmbeddedResourceByFileName (fileName, size); data != nullptr && size > 0)
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    return nullptr;
}

// Regular first, bold second; either may be null if its file is not embedded, and the widgets
// receive the pair as it is.
inline vesk::FontPair embeddedFonts()
{
    return { embeddedTypeface ("DMSans-Regular.ttf"), embeddedTypeface ("DMSans-Bold.ttf") };
}

// Gives an empty image when the resource is absent, so paintFace receives an invalid image rather
// than the call failing.
inline juce::Image embeddedWordmark()
{
    int size = 0;
    if (const char* data = findEmbeddedResourceByFileName ("kel-samples-wordmark-white.png", size); data != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

// The editor's face with every widget where the editor puts it, built from the kit
// alone (no processor): what the gallery shows and the benchmark draws.
class DemoFace : public juce::Component
{
public:
    DemoFace()
    {
        // An opaque component promises to fill its whole bounds, which paint does through
        // paintFace.
        setOpaque (true);
        setBounds (0, 0, vesk::face::width, vesk::face::height);
        const auto accent = vesk::palette().accent;

        sunView.setBounds (bounds (vesk::face::sun));
        hazeView.setBounds (bounds (vesk::face::haze));
        logoView.setBounds (bounds (vesk::face::logo));
        // The views are added before the knobs and keys, so those later children draw on top of
        // them.
        for (auto* c : std::initializer_list<juce::Component*> { &sunView, &hazeView, &logoView })
            addAndMakeVisible (c);

        struct KnobSpec
        {
            const vesk::face::Knob& place;
            float value;
            const char* low;
            const char* high;
        };
        // Read by index in step with knobs: the loop runs knobs.size() times, so a new knob needs
        // a spec here. Readouts are also chosen by index: 0 drive, 1 tone, 2 body, 3 clean; index
        // 4 (mix) gets no readoutText.
        const KnobSpec specs[] = { { vesk::face::drive, 0.4f, "0", "100" },
                                   { vesk::face::tone, 0.5f, "DARK", "BRIGHT" },
                                   { vesk::face::body, 0.6f, "GRIT", "THICK" },
                                   { vesk::face::clean, 0.0f, "0", "100" },
                                   { vesk::face::mix, 1.0f, "", "" } };
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            const auto& spec = specs[i];
            const auto& place = spec.place;
            auto knob = std::make_unique<krvnkit::RoomKnob> (&kitFonts, veskkit::editorStyle, place.kind, place.caption, accent,
                                                             vesk::face::centre (place), place.diameter);
            knob->setRange (0.0, 1.0);
            knob->setValue (spec.value, juce::dontSendNotification);
            knob->valueText = [] (double v) { return percentText ((float) v); };
            if (i == 0)
                knob->readoutText = [] (double v) { return driveText ((float) v); };
            else if (i == 1)
                knob->readoutText = [] (double v) { return toneText ((float) v); };
            else if (i == 2)
                knob->readoutText = [] (double v) { return bodyText ((float) v); };
            else if (i == 3)
                knob->readoutText = [] (double v) { return cleanText ((float) v); };
            knob->lowCaption = spec.low;
            knob->highCaption = spec.high;
            addAndMakeVisible (*knob);
            // Moving the unique_ptr leaves the component itself in place, so the child pointer
            // added just above stays valid.
            knobs[i] = std::move (knob);
        }

        typeKeys.setBounds (bounds (vesk::face::typeKeys));
        addAndMakeVisible (typeKeys);

        for (size_t i = 0; i < headerKeys.size(); ++i)
        {
            const auto& row = vesk::face::headerKeys[i];
            // The array's length is std::size of the header table, so every row gets one key,
            // sized from its own bounds.
            headerKeys[i] = std::make_unique<vesk::DarkKey> (&fonts, row);
            headerKeys[i]->setBounds (bounds (row.bounds));
            addAndMakeVisible (*headerKeys[i]);
        }
        // Fixed indexes: the table needs at least nine rows, and which keys sit at 4 and 8 follows
        // from its order.
        headerKeys[4]->active = true;
        headerKeys[8]->setEnabled (false);

        presetField.presetName = "Studio / Warm Crunch";
        presetField.badge = "FACTORY";
        presetField.setBounds (bounds (vesk::face::presetField));
        addAndMakeVisible (presetField);

        inMeter.setBounds (bounds (vesk::face::inMeter));
        outMeter.setBounds (bounds (vesk::face::outMeter));
        inMeter.setLevels (0.25f, 0.2f, 0.0);
        outMeter.setLevels (0.5f, 0.6f, 0.0);
        addAndMakeVisible (inMeter);
        addAndMakeVisible (outMeter);

        engageKey.setBounds (bounds (vesk::face::engageKey));
        addAndMakeVisible (engageKey);

        cabKey.setButtonText ("CAB");
        cabKey.setName ("Cab");
        cabKey.setBounds (bounds (vesk::face::cabKey));
        addAndMakeVisible (cabKey);

        // Frames and haze level are set directly, so the face draws one still pose on every paint.
        sunView.frame = 18;
        logoView.frame = 5;
        hazeView.setLevel (0.6f, 0.3);
    }

    // JUCE paints the parent before its children, so the scene lies under every widget and view.
    void paint (juce::Graphics& g) override { vesk::paintFace (g, sceneImages, fonts, wordmark); }

    vesk::FontPair fonts = embeddedFonts();
    vesk::FontPair kitFonts = fonts;
    juce::Image wordmark = embeddedWordmark();
    SceneImages sceneImages;
    // Each view keeps the address of sceneImages, declared above it, so the images outlive the
    // views.
    motion::SunView sunView { &sceneImages };
    motion::HazeView hazeView { &sceneImages };
    motion::LogoView logoView { &sceneImages, &fonts, "KIRVANE" };
    // Empty until the constructor fills each slot.
    std::array<std::unique_ptr<krvnkit::RoomKnob>, 5> knobs;
    krvnkit::ChoiceKeys typeKeys { &kitFonts, veskkit::editorStyle, "Type", { "MID", "OPEN", "BOOST" }, vesk::palette().accent };
    std::array<std::unique_ptr<vesk::DarkKey>, std::size (vesk::face::headerKeys)> headerKeys;
    vesk::PresetField presetField { &fonts };
    vesk::LedMeter inMeter { &fonts, "IN" };
    vesk::LedMeter outMeter { &fonts, "OUT" };
    vesk::EngageKey engageKey { &fonts };
    krvnkit::FootKey cabKey { &kitFonts, veskkit::editorStyle, vesk::palette().accent, true };
};

// A component drawn at a physical scale, as a window on a display of that scale shows it.
inline juce::Image render (juce::Component& c, float scale)
{
    // jmax keeps the image at least 1 x 1 for a zero-size component; ARGB cleared to transparent
    // leaves unpainted areas clear. For example, a 960-wide component at scale 1.5 gives 1440
    // pixels, and the transform maps its logical coordinates onto them.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) c.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) c.getHeight() * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace kirvanegallery
