#pragma once

#include "editor/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The scene and sun pictures at one and two pixels per design unit; each is drawn
// from the picture whose pixels match the screen, or from one rescaled copy.
struct SceneImages
{
    struct Pair
    {
        juce::Image image1x;
        juce::Image image2x;
        juce::Point<float> position;
        juce::Point<float> size;
        juce::Image cache;
        float cacheScale = -1.0f;
    };

    // Loads the four pictures from the embedded resources; a missing one stays null.
    SceneImages();

    // Draws the pair at its face position minus offset.
    void draw (Pair& pair, juce::Graphics& g, juce::Point<float> offset, float opacity);

    Pair scene;
    Pair sun;
};

// The scene picture, or a dusk gradient in the accent when there is none.
void drawScene (SceneImages& images, juce::Graphics& g, juce::Point<float> offset, juce::Colour accent);

// The dark elliptical glow behind the title area.
void drawGlow (juce::Graphics& g, juce::Point<float> offset);

namespace vesk
{
// The whole fixed face of the 960 x 600 editor behind its controls: scene, glow,
// header and footer bars, footer separators, the maker's wordmark and the title.
void paintFace (juce::Graphics& g, SceneImages& images, const FontPair& fonts, const juce::Image& wordmark);

// The two title words, sized to fit the header's left block.
TextRunList buildTitleRuns (const FontPair& fonts);
} // namespace vesk
