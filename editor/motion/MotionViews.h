#pragma once

#include "editor/Fonts.h"
#include "editor/Scene.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace motion
{
// An image's pixels as red, green, blue bytes, rows top to bottom.
std::vector<std::uint8_t> toRgbBytes (const juce::Image& image);

// The sun picture fading in over the scene with the output level. Frames are made
// once per physical scale and drawn one frame pixel to one screen pixel.
class SunView : public juce::Component
{
public:
    explicit SunView (SceneImages* images);
    ~SunView() override;

    void paint (juce::Graphics&) override;

    void prepare (float s);
    juce::Image renderFrame (int k) const;

    static constexpr int frameCount = 25;

    SceneImages* images = nullptr;
    std::vector<std::uint8_t> baseRgb;
    std::vector<std::uint8_t> litRgb;
    std::vector<float> mask;
    std::array<juce::Image, frameCount> frames;
    int pixelWidth = 0, pixelHeight = 0;
    int frame = -1;
    float lastScale = -1.0f;
    juce::Rectangle<int> lastBounds;
};

// A shimmering heat haze under the sun: 6 strengths x 12 phases of shifted and
// tinted copies of the face under it.
class HazeView : public juce::Component
{
public:
    explicit HazeView (SceneImages* images);
    ~HazeView() override;

    void paint (juce::Graphics&) override;
    void setLevel (float level, double phase);

    struct PhaseField
    {
        std::vector<float> xShift, yShift, tint;
    };

    void prepare (float s);
    const PhaseField& phaseField (int p);
    const juce::Image& getFrame (int p, int l);

    static constexpr int levels = 6;
    static constexpr int phases = 12;

    SceneImages* images = nullptr;
    std::vector<std::uint8_t> baseRgb;
    std::vector<float> glowMask;
    std::vector<float> beamMask;
    std::array<PhaseField, phases> phaseFields;
    std::array<juce::Image, levels * phases> frames;
    juce::Image plainFrame;
    juce::Colour tint { 0xffff9a48 };
    int pixelWidth = 0, pixelHeight = 0, margin = 0, extendedWidth = 0, extendedHeight = 0;
    int level = 0;
    int phase = 0;
    float lastScale = -1.0f;
    juce::Rectangle<int> lastBounds;
};

// The product word's vector outline and its dot.
struct LogoPaths
{
    LogoPaths();

    juce::Path letters;
    juce::Path dot;
    float capHeight = 34.0f;
    float baseline = 52.0f;
    float cutCentre = 28.18f;
    float cutHeight = 0.9f;
};

// The product wordmark with a glowing halo that brightens with the level, and its subtitle.
class LogoView : public juce::Component
{
public:
    LogoView (SceneImages* images, const vesk::FontPair* fonts, const juce::String& text);
    ~LogoView() override;

    void paint (juce::Graphics&) override;

    void render (float s);
    void drawLetters (juce::Graphics& g, juce::Point<float> origin, juce::Colour accent) const;
    vesk::TextRunList buildTextRuns() const;

    static constexpr int frameCount = 9;

    SceneImages* images = nullptr;
    const vesk::FontPair* fonts = nullptr;
    juce::String text;
    LogoPaths paths;
    juce::Image baseImage;
    juce::Image haloImage;
    juce::Image letterImage;
    std::array<juce::Image, frameCount> frames;
    float lastScale = -1.0f;
    int frame = 0;
};
} // namespace motion
