/*
 * Builds the plug-in's parameter layout and the text shown for parameter values.
 * createParameterLayout registers the ten parameters, each with ID version 1, in the order the
 * ids::all list gives. The percent and decibel attributes pair a display function with a parser
 * for host-typed text. The remaining text functions turn a value into the label the editor shows,
 * and toneText goes through toneFrequency so the label matches the cutoff formula.
 */
#include "processor/Parameters.h"

#include <cmath>

namespace
{
juce::NormalisableRange<float> linearRange (float start, float end)
{
    // Interval 0 allows any value; a skew of 1 without symmetric skew keeps the mapping linear.
    return { start, end, 0.0f, 1.0f, false };
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end,
                                                      float defaultValue, juce::AudioParameterFloatAttributes attributes)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        linearRange (start, end), defaultValue, attributes);
}
} // namespace

juce::AudioParameterFloatAttributes percentAttributes()
{
    // Shows value times 100 rounded and parses by dividing by 100, so typing "40" gives 0.4;
    // getFloatValue reads the leading number, so "40 %" works too.
    return juce::AudioParameterFloatAttributes()
        .withLabel ("%")
        .withStringFromValueFunction ([] (float value, int) { return percentText (value); })
        .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue() / 100.0f; });
}

juce::AudioParameterFloatAttributes decibelAttributes()
{
    // Decibel text is parsed as plain dB, so "-6 dB" gives -6.
    return juce::AudioParameterFloatAttributes()
        .withLabel ("dB")
        .withStringFromValueFunction ([] (float value, int) { return decibelText (value); })
        .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace ids = krvn::ids;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The add order is the getParameters() order; changing it shifts every index that snapshots,
    // saved states and the processor's 32-bit masks rely on.
    layout.add (makeFloat (ids::drive, "Drive", 0.0f, 1.0f, 0.4f, percentAttributes()));
    layout.add (makeFloat (ids::tone, "Tone", 0.0f, 1.0f, 0.5f, percentAttributes()));
    layout.add (makeFloat (ids::body, "Body", 0.0f, 1.0f, 0.6f, percentAttributes()));
    layout.add (makeFloat (ids::clean, "Clean", 0.0f, 1.0f, 0.0f, percentAttributes()));
    // Index 0 to 2; getParameterSnapshot rounds and clamps the raw value to that range.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::type, 1 }, "Type",
                                                              juce::StringArray { "MID", "OPEN", "BOOST" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::cab, 1 }, "Cab", false));
    layout.add (makeFloat (ids::mix, "Mix", 0.0f, 1.0f, 1.0f, percentAttributes()));
    layout.add (makeFloat (ids::input, "Input", -24.0f, 24.0f, 0.0f, decibelAttributes()));
    layout.add (makeFloat (ids::output, "Output", -24.0f, 24.0f, 0.0f, decibelAttributes()));
    // This is also the parameter the processor reports to the host as its bypass.
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::bypass, 1 }, "Bypass", false));

    return layout;
}

float toneFrequency (float tone)
{
    // Tone 0 gives 800 Hz, 1 gives 10000 Hz, and 0.5 gives 800 * sqrt(12.5), about 2828 Hz.
    return 800.0f * std::pow (12.5f, juce::jlimit (0.0f, 1.0f, tone));
}

juce::String decibelText (float value)
{
    // + 0.0f folds a rounded -0 into 0, so -0.04 dB reads "0.0 dB" too.
    const float v = std::round (value * 10.0f) / 10.0f + 0.0f;
    // Only positive values get a plus; std::round rounds halves away from zero: 3.04 reads "+3.0
    // dB", -1.25 reads "-1.3 dB".
    return (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
}

juce::String percentText (float value)
{
    // 0.456 reads "46 %".
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

juce::String driveText (float value)
{
    // Each band's lower bound is inclusive: 0.15 already reads LOW GAIN.
    if (value < 0.15f) return "CLEAN BOOST";
    if (value < 0.35f) return "LOW GAIN";
    if (value < 0.6f) return "CRUNCH";
    if (value < 0.85f) return "HOT";
    return "SATURATED";
}

juce::String bodyText (float value)
{
    if (value < 0.05f) return "GRIT ONLY";
    if (value < 0.4f) return "LIGHT";
    if (value < 0.75f) return "ROUNDED";
    return "THICK";
}

juce::String cleanText (float value)
{
    if (value < 0.02f) return "ALL DRIVE";
    if (value < 0.5f) return "CLEAN UNDER";
    if (value < 0.9f) return "BLENDED";
    return "EVEN BLEND";
}

juce::String toneText (float value)
{
    const float f = toneFrequency (value);
    // Tone 0 reads "TOP 800 HZ" and tone 1 reads "TOP 10.0 KHZ"; 995 Hz and above use one decimal
    // in kHz, so 997 Hz reads "TOP 1.0 KHZ".
    if (f < 995.0f)
        return "TOP " + juce::String (juce::roundToInt (f)) + " HZ";
    return "TOP " + juce::String (f / 1000.0f, 1) + " KHZ";
}
