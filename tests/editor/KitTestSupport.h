#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Fonts.h"

#include <cmath>
#include <string>

#include <vector>

namespace kittest
{
// No fonts loaded: text falls back to JUCE's default typeface.
inline const vesk::FontPair noFonts;

inline const float scales[] = { 1.0f, 1.5f, 2.0f };

// The component drawn at a physical scale over an opaque background, as on screen.
inline juce::Image render (juce::Component& c, float scale, juce::Colour background = juce::Colour (0xff101012))
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

// The pixel under a point given in design units.
inline juce::Colour at (const juce::Image& image, float scale, float x, float y)
{
    return image.getPixelAt (juce::jlimit (0, image.getWidth() - 1, (int) std::floor (x * scale)),
                             juce::jlimit (0, image.getHeight() - 1, (int) std::floor (y * scale)));
}

// The accent orange and colours near it (any brightness from a stroke's core).
inline bool isAccentLike (juce::Colour c)
{
    return c.getRed() > 170 && c.getRed() - c.getBlue() > 110 && c.getGreen() < c.getRed() - 40;
}

// Pixels brighter than the background anywhere in a rectangle of design units.
inline int inkPixels (const juce::Image& image, float scale, juce::Rectangle<float> area, float threshold = 0.35f)
{
    const auto px = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int n = 0;
    for (int y = px.getY(); y < px.getBottom(); ++y)
        for (int x = px.getX(); x < px.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > threshold)
                ++n;
    return n;
}

// A mouse event from the main mouse source, as JUCE delivers it to a component.
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1,
                               juce::Point<float> downAt = {}, double timeMs = 0.0)
{
    const auto now = juce::Time (juce::Time::currentTimeMillis() + (juce::int64) timeMs);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, clicks, downAt != position);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// Records what a parameter tells the host: gesture starts, values and gesture ends.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float v) override
    {
        events.push_back ("value");
        values.push_back (v);
    }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    // The events with runs of values folded into one "value".
    std::vector<std::string> shape() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (out.empty() || e != "value" || out.back() != "value")
                out.push_back (e);
        return out;
    }

    juce::AudioProcessorParameter& parameter;
    std::vector<std::string> events;
    std::vector<float> values;
};
} // namespace kittest
