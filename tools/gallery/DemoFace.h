#pragma once

#include "editor/EmbeddedResources.h"
#include "editor/Palette.h"
#include "editor/Scene.h"
#include "editor/kit/Keys.h"
#include "editor/kit/Knob.h"
#include "editor/kit/LedMeter.h"
#include "editor/motion/MotionViews.h"
#include "processor/Parameters.h"

#include <array>
#include <memory>

namespace kirvanegallery
{
inline juce::Typeface::Ptr embeddedTypeface (const char* fileName)
{
    int size = 0;
    if (const char* data = findEmbeddedResourceByFileName (fileName, size); data != nullptr && size > 0)
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    return nullptr;
}

inline vesk::FontPair embeddedFonts()
{
    return { embeddedTypeface ("DMSans-Regular.ttf"), embeddedTypeface ("DMSans-Bold.ttf") };
}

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
        setOpaque (true);
        setBounds (0, 0, 960, 600);
        const auto accent = vesk::palette().accent;

        sunView.setBounds (384, 168, 192, 108);
        hazeView.setBounds (392, 276, 176, 56);
        logoView.setBounds (284, 46, 392, 100);
        for (auto* c : std::initializer_list<juce::Component*> { &sunView, &hazeView, &logoView })
            addAndMakeVisible (c);

        struct KnobSpec
        {
            const char* name;
            int kind;
            juce::Point<float> centre;
            float size;
            float value;
            const char* low;
            const char* high;
        };
        const KnobSpec specs[] = { { "Drive", 0, { 168, 318 }, 150, 0.4f, "0", "100" },
                                   { "Tone", 0, { 792, 318 }, 150, 0.5f, "DARK", "BRIGHT" },
                                   { "Body", 1, { 168, 484 }, 56, 0.6f, "GRIT", "THICK" },
                                   { "Clean", 1, { 792, 484 }, 56, 0.0f, "0", "100" },
                                   { "Mix", 2, { 178, 572 }, 22, 1.0f, "", "" } };
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            const auto& spec = specs[i];
            auto knob = std::make_unique<krvnkit::RoomKnob> (&kitFonts, 4, spec.kind, spec.name, accent, spec.centre, spec.size);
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
            knobs[i] = std::move (knob);
        }

        typeKeys.setBounds (319, 474, 322, 44);
        addAndMakeVisible (typeKeys);

        struct KeySpec
        {
            const char* name;
            int glyph;
            const char* text;
            int x;
            int w;
        };
        const KeySpec keySpecs[] = { { "Menu", 1, "", 240, 28 }, { "Save", 2, "", 272, 28 }, { "Previous preset", 3, "", 524, 28 }, { "Next preset", 4, "", 556, 28 }, { "A", 0, "A", 684, 28 }, { "B", 0, "B", 716, 28 }, { "A>B", 0, "A>B", 748, 44 }, { "Undo", 5, "", 804, 28 }, { "Redo", 6, "", 836, 28 }, { "Settings", 7, "", 876, 28 }, { "Help", 8, "", 908, 28 } };
        for (size_t i = 0; i < headerKeys.size(); ++i)
        {
            const auto& spec = keySpecs[i];
            headerKeys[i] = std::make_unique<vesk::DarkKey> (&fonts, spec.name, spec.glyph, spec.text);
            headerKeys[i]->setBounds (spec.x, 6, spec.w, 28);
            addAndMakeVisible (*headerKeys[i]);
        }
        headerKeys[4]->active = true;
        headerKeys[8]->setEnabled (false);

        presetField.presetName = "Studio / Warm Crunch";
        presetField.badge = "FACTORY";
        presetField.setBounds (304, 6, 216, 28);
        addAndMakeVisible (presetField);

        inMeter.setBounds (24, 544, 120, 56);
        outMeter.setBounds (212, 544, 120, 56);
        inMeter.setLevels (0.25f, 0.2f, 0.0);
        outMeter.setLevels (0.5f, 0.6f, 0.0);
        addAndMakeVisible (inMeter);
        addAndMakeVisible (outMeter);

        engageKey.setBounds (800, 552, 136, 40);
        addAndMakeVisible (engageKey);

        cabKey.setButtonText ("CAB");
        cabKey.setName ("Cab");
        cabKey.setBounds (510, 558, 112, 28);
        addAndMakeVisible (cabKey);

        sunView.frame = 18;
        logoView.frame = 5;
        hazeView.setLevel (0.6f, 0.3);
    }

    void paint (juce::Graphics& g) override { vesk::paintFace (g, sceneImages, fonts, wordmark); }

    vesk::FontPair fonts = embeddedFonts();
    vesk::FontPair kitFonts = fonts;
    juce::Image wordmark = embeddedWordmark();
    SceneImages sceneImages;
    motion::SunView sunView { &sceneImages };
    motion::HazeView hazeView { &sceneImages };
    motion::LogoView logoView { &sceneImages, &fonts, "KIRVANE" };
    std::array<std::unique_ptr<krvnkit::RoomKnob>, 5> knobs;
    krvnkit::ChoiceKeys typeKeys { &kitFonts, 4, "Type", { "MID", "OPEN", "BOOST" }, vesk::palette().accent };
    std::array<std::unique_ptr<vesk::DarkKey>, 11> headerKeys;
    vesk::PresetField presetField { &fonts };
    vesk::LedMeter inMeter { &fonts, "IN" };
    vesk::LedMeter outMeter { &fonts, "OUT" };
    vesk::EngageKey engageKey { &fonts };
    krvnkit::FootKey cabKey { &kitFonts, 4, vesk::palette().accent, true };
};

// A component drawn at a physical scale, as a window on a display of that scale shows it.
inline juce::Image render (juce::Component& c, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) c.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) c.getHeight() * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace kirvanegallery
