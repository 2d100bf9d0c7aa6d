#include "Fonts.h"

namespace vesk
{
juce::Font makeFont (const FontPair& fonts, bool bold, float height, float extraKerning)
{
    const auto& typeface = bold ? fonts.bold : fonts.regular;
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (height)
                                    : juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    return extraKerning != 0.0f ? font.withExtraKerningFactor (extraKerning) : font;
}

void TextRunList::add (const juce::String& text, juce::Font font, juce::Rectangle<float> area,
                       juce::Colour colour, int justification, bool shadowed)
{
    if (text.isEmpty())
        return;

    runs.push_back ({ text.toUpperCase(), std::move (font), area, justification, colour, shadowed,
                      juce::Colours::black.withAlpha (0.42f) });
}

void TextRunList::addCentred (const juce::String& text, juce::Font font, juce::Rectangle<float> area,
                              juce::Colour colour)
{
    if (text.isEmpty())
        return;

    runs.push_back ({ text.toUpperCase(), std::move (font), area, juce::Justification::centred, colour, true,
                      juce::Colours::white.withAlpha (0.35f) });
}

void TextRunList::drawWithShadows (juce::Graphics& g) const
{
    static constexpr float offsets[][2] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0f, -1.0f }, { 0.0f, 1.6f } };

    for (const auto& run : runs)
    {
        g.setFont (run.font);

        if (run.shadowed)
        {
            g.setColour (run.shadow);
            for (const auto& o : offsets)
                g.drawText (run.text, run.area.translated (o[0], o[1]), run.justification, false);
        }

        g.setColour (run.colour);
        g.drawText (run.text, run.area, run.justification, false);
    }
}

void TextRunList::drawPlain (juce::Graphics& g) const
{
    for (const auto& run : runs)
    {
        g.setColour (run.colour);
        g.setFont (run.font);
        g.drawText (run.text, run.area, run.justification, false);
    }
}
} // namespace vesk
