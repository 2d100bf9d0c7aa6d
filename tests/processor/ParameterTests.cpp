/*
 * Checks the processor's ten host parameters: their order, IDs, names, ranges, labels and
 * defaults, the texts hosts show and parse, the free text functions that describe knob values, and
 * the snapshot the processor derives from raw parameter values. The two helpers look up a
 * parameter by ID and set it in plain units, converting to the normalised 0 to 1 value that
 * setValueNotifyingHost takes.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

namespace
{
// Looks up a parameter by ID through the processor's state tree and names the ID in the failure
// message if it is missing.
juce::RangedAudioParameter& param (KRVNProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

void setPlain (KRVNProcessor& p, const char* id, float plain)
{
    auto& parameter = param (p, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}
} // namespace

TEST (Parameters, TenInOrderWithNamesRangesAndDefaults)
{
    KRVNProcessor p;
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, defaultPlain;
        const char* label;
    };
    // Rows follow the order getParameters must return, so reordering parameters in the processor
    // fails here.
    const Row rows[] = {
        { "drive", "Drive", 0, 1, 0.4f, "%" },
        { "tone", "Tone", 0, 1, 0.5f, "%" },
        { "body", "Body", 0, 1, 0.6f, "%" },
        { "clean", "Clean", 0, 1, 0.0f, "%" },
        { "type", "Type", 0, 2, 0.0f, "" },
        { "cab", "Cab", 0, 1, 0.0f, "" },
        { "mix", "Mix", 0, 1, 1.0f, "%" },
        { "input", "Input", -24, 24, 0.0f, "dB" },
        { "output", "Output", -24, 24, 0.0f, "dB" },
        { "bypass", "Bypass", 0, 1, 0.0f, "" },
    };

    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (ranged->paramID, row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().start, row.start);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().end, row.end);
        // Defaults are compared in plain units, such as 0.4 for drive; the next line checks that a
        // new processor also starts at that default.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultPlain);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), row.defaultPlain);
    }
    // The host's bypass control must be this same parameter object.
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
}

TEST (Parameters, FloatRangesAreLinear)
{
    KRVNProcessor p;
    // Linear ranges map plain to normalised as (value - start) / (end - start): 12 dB on input
    // gives 36 / 48 = 0.75, and 0.25 on output gives -24 + 0.25 * 48 = -12 dB.
    EXPECT_FLOAT_EQ (param (p, "drive").convertTo0to1 (0.3f), 0.3f);
    EXPECT_FLOAT_EQ (param (p, "input").convertTo0to1 (-24.0f), 0.0f);
    EXPECT_FLOAT_EQ (param (p, "input").convertTo0to1 (12.0f), 0.75f);
    EXPECT_FLOAT_EQ (param (p, "output").convertFrom0to1 (0.25f), -12.0f);
}

TEST (Parameters, HostTextsBothWays)
{
    KRVNProcessor p;
    auto& drive = param (p, "drive");
    auto& input = param (p, "input");

    EXPECT_EQ (drive.getCurrentValueAsText(), "40 %");
    // Typed text is accepted with or without the unit, and both forms parse to the normalised
    // 0.55.
    EXPECT_FLOAT_EQ (drive.getValueForText ("55"), 0.55f);
    EXPECT_FLOAT_EQ (drive.getValueForText ("55 %"), 0.55f);
    EXPECT_FLOAT_EQ (input.convertFrom0to1 (input.getValueForText ("-6 dB")), -6.0f);
    // Decibel text keeps one decimal, so -6 reads as -6.0 dB; type's default choice 0 shows as
    // MID.
    EXPECT_EQ (input.getText (input.convertTo0to1 (-6.0f), 100), "-6.0 dB");
    EXPECT_EQ (param (p, "type").getCurrentValueAsText(), "MID");
}

TEST (Parameters, ValueTexts)
{
    struct Case
    {
        juce::String (*fn) (float);
        float value;
        const char* text;
    };
    // Decibel text rounds to one decimal and shows a plus sign only when the rounded value is
    // above zero, so 0.04 and -0.04 both read 0.0 dB while 0.05 reads +0.1 dB. The drive rows pin
    // the HOT to SATURATED boundary between 0.849 and 0.85, and the last two tone rows show that
    // values outside 0 to 1 give the end texts.
    const Case cases[] = {
        { decibelText, 0.0f, "0.0 dB" },
        { decibelText, 0.04f, "0.0 dB" },
        { decibelText, 0.05f, "+0.1 dB" },
        { decibelText, -6.0f, "-6.0 dB" },
        { decibelText, 0.25f, "+0.3 dB" },
        { decibelText, 3.5f, "+3.5 dB" },
        { decibelText, -24.0f, "-24.0 dB" },
        { decibelText, -0.04f, "0.0 dB" },
        { percentText, 0.4f, "40 %" },
        { percentText, 0.125f, "12 %" },
        { percentText, 1.0f, "100 %" },
        { percentText, 0.0f, "0 %" },
        { driveText, 0.0f, "CLEAN BOOST" },
        { driveText, 0.15f, "LOW GAIN" },
        { driveText, 0.35f, "CRUNCH" },
        { driveText, 0.6f, "HOT" },
        { driveText, 0.849f, "HOT" },
        { driveText, 0.85f, "SATURATED" },
        { bodyText, 0.0f, "GRIT ONLY" },
        { bodyText, 0.05f, "LIGHT" },
        { bodyText, 0.4f, "ROUNDED" },
        { bodyText, 0.75f, "THICK" },
        { bodyText, 1.0f, "THICK" },
        { cleanText, 0.0f, "ALL DRIVE" },
        { cleanText, 0.02f, "CLEAN UNDER" },
        { cleanText, 0.5f, "BLENDED" },
        { cleanText, 0.9f, "EVEN BLEND" },
        { toneText, 0.0f, "TOP 800 HZ" },
        { toneText, 0.5f, "TOP 2.8 KHZ" },
        { toneText, 1.0f, "TOP 10.0 KHZ" },
        { toneText, 1.3f, "TOP 10.0 KHZ" },
        { toneText, -1.0f, "TOP 800 HZ" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value), c.text) << "value " << c.value;
}

TEST (Parameters, ToneTextSwitchesToKilohertzAt995Hz)
{
    // The tone whose frequency is closest to 995 Hz from either side.
    const float at995 = std::log (995.0f / 800.0f) / std::log (12.5f);
    const float below = std::nextafter (at995, 0.0f);
    float t = below;
    // Steps down one float at a time until the frequency is strictly below 995 Hz, the nearest
    // tone still shown in hertz.
    while (toneFrequency (t) >= 995.0f)
        t = std::nextafter (t, 0.0f);
    EXPECT_TRUE (toneText (t).endsWith (" HZ"));
    t = at995;
    // Steps up from the estimate to the first float whose frequency reaches 995 Hz, which must
    // already read as 1.0 kHz.
    while (toneFrequency (t) < 995.0f)
        t = std::nextafter (t, 1.0f);
    EXPECT_EQ (toneText (t), "TOP 1.0 KHZ");
}

TEST (Parameters, SnapshotOfDefaults)
{
    KRVNProcessor p;
    const auto s = p.getParameterSnapshot();
    EXPECT_EQ (s.type, 0);
    EXPECT_FLOAT_EQ (s.drive, 0.4f);
    EXPECT_FLOAT_EQ (s.tone, 0.5f);
    EXPECT_FLOAT_EQ (s.body, 0.6f);
    EXPECT_FLOAT_EQ (s.clean, 0.0f);
    EXPECT_FALSE (s.cab);
    EXPECT_FLOAT_EQ (s.mix, 1.0f);
    EXPECT_FLOAT_EQ (s.inputDb, 0.0f);
    EXPECT_FLOAT_EQ (s.outputDb, 0.0f);
    EXPECT_FALSE (s.bypass);
}

TEST (Parameters, SnapshotDerivation)
{
    KRVNProcessor p;
    for (int type = 0; type < 3; ++type)
    {
        setPlain (p, "type", (float) type);
        EXPECT_EQ (p.getParameterSnapshot().type, type);
    }

    // The raw values are what the audio thread reads; out-of-range values are clamped.
    auto* rawType = p.apvts.getRawParameterValue ("type");
    // Storing 7 and -3 directly skips the parameter's own range, so only the snapshot's clamp to 0
    // to 2 brings them back.
    rawType->store (7.0f);
    EXPECT_EQ (p.getParameterSnapshot().type, 2);
    rawType->store (-3.0f);
    EXPECT_EQ (p.getParameterSnapshot().type, 0);
    // Halves round to even: 0.5 to MID (rounding half up would give OPEN), 1.5 to BOOST.
    rawType->store (0.5f);
    EXPECT_EQ (p.getParameterSnapshot().type, 0) << "halves round to even";
    rawType->store (1.5f);
    EXPECT_EQ (p.getParameterSnapshot().type, 2) << "halves round to even";

    auto* rawCab = p.apvts.getRawParameterValue ("cab");
    // Cab turns on only above 0.5: exactly 0.5 still reads as off, 0.51 as on.
    rawCab->store (0.5f);
    EXPECT_FALSE (p.getParameterSnapshot().cab);
    rawCab->store (0.51f);
    EXPECT_TRUE (p.getParameterSnapshot().cab);

    // Values set through the host path come back in plain units, not normalised ones.
    setPlain (p, "input", -6.0f);
    setPlain (p, "output", 12.0f);
    setPlain (p, "mix", 0.25f);
    setPlain (p, "bypass", 1.0f);
    const auto s = p.getParameterSnapshot();
    EXPECT_FLOAT_EQ (s.inputDb, -6.0f);
    EXPECT_FLOAT_EQ (s.outputDb, 12.0f);
    EXPECT_FLOAT_EQ (s.mix, 0.25f);
    EXPECT_TRUE (s.bypass);
}
