/*
 * Holds a fixed table of factory presets, each a name, a list of plain parameter values and a
 * note, built once on first call. applyPreset moves every ranged parameter except bypass to its
 * default or to the preset's override, and returns only the parameters whose value actually moved.
 * presetCategory takes the "Category / Name" prefix from a preset's name. buildPresetOrder uses
 * that prefix to produce display indices, and presetDisplayOrder caches the result for the factory
 * table.
 */
#include "processor/FactoryPresets.h"

#include "processor/Parameters.h"

#include <cmath>

namespace
{
// Tolerance on normalized values below which a parameter counts as unchanged, so applying the
// preset already in place opens no gestures and notifies nothing.
constexpr float changeThreshold = 1.0e-7f;

std::vector<FactoryPreset> makeFactoryPresets()
{
    namespace ids = krvn::ids;
    // Plain values: the type's choice indices and the cab switch's on value. applyPreset maps each
    // one through the parameter's own range.
    constexpr float open = 1.0f, boost = 2.0f, on = 1.0f;

    return {
        { "Init", {}, "Every control at its default." },
        { "Mid / Blues Boost", { { ids::drive, 0.15f }, { ids::tone, 0.58f } }, "Barely any gain and a touch more top: pushes an amp that already breaks up." },
        { "Mid / Classic Crunch", { { ids::drive, 0.55f } }, "The mid voice at half gain, for rhythm parts that should still ring." },
        { "Mid / Warm Rhythm", { { ids::drive, 0.45f }, { ids::tone, 0.35f }, { ids::body, 0.65f } }, "Darker and a little fuller, for strumming behind a singer." },
        { "Mid / Singing Lead", { { ids::drive, 0.82f }, { ids::body, 0.7f }, { ids::tone, 0.45f } }, "High gain with extra body for sustained single notes." },
        { "Open / Just Enough Gain", { { ids::type, open }, { ids::drive, 0.3f }, { ids::tone, 0.62f } }, "The open voice kept low, so chords stay clear." },
        { "Open / Chord Crunch", { { ids::type, open }, { ids::drive, 0.55f }, { ids::body, 0.7f } }, "Full-range crunch for big open chords." },
        { "Open / Edge Of Breakup", { { ids::type, open }, { ids::drive, 0.2f }, { ids::clean, 0.3f } }, "Clean under a little grit; cleans up with a softer touch." },
        { "Boost / Metal Tightener", { { ids::type, boost }, { ids::drive, 0.1f }, { ids::tone, 0.55f } }, "Boost voice at low drive in front of a high-gain amp: tighter lows, clearer attack." },
        { "Boost / Tight Push", { { ids::type, boost }, { ids::drive, 0.4f }, { ids::body, 0.3f } }, "More push with the low end held back." },
        { "Blend / Clean Under", { { ids::drive, 0.6f }, { ids::clean, 0.5f } }, "Drive over an equal share of the dry signal, so the attack survives." },
        { "Blend / Bass Overdrive", { { ids::type, open }, { ids::drive, 0.5f }, { ids::clean, 0.6f }, { ids::tone, 0.4f } }, "For bass: the clean blend keeps the low end whole under the grit." },
        { "Cab / DI Crunch", { { ids::cab, on }, { ids::drive, 0.5f } }, "Crunch with the speaker stage on, for recording straight into the desk." },
        { "Cab / DI Lead", { { ids::cab, on }, { ids::drive, 0.8f }, { ids::body, 0.7f }, { ids::tone, 0.45f } }, "A direct lead sound with the speaker stage on." },
        { "Cab / Stack Chug", { { ids::type, boost }, { ids::cab, on }, { ids::drive, 0.65f } }, "Palm-muted rhythm through the speaker stage." },
        { "Studio / Keys Grit", { { ids::type, open }, { ids::drive, 0.35f }, { ids::clean, 0.25f }, { ids::tone, 0.65f } }, "Light grit for electric piano and organ." },
    };
}
} // namespace

// A function-local static is initialised once, thread-safely, and the reference stays valid for
// the program's lifetime.
const std::vector<FactoryPreset>& factoryPresets()
{
    static const std::vector<FactoryPreset> table = makeFactoryPresets();
    return table;
}

juce::Array<juce::AudioProcessorParameter*> applyPreset (const FactoryPreset& preset, juce::AudioProcessorValueTreeState& apvts)
{
    juce::Array<juce::AudioProcessorParameter*> changed;
    for (auto* parameter : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ranged->paramID == krvn::ids::bypass)
            continue;

        // Starting from the default is what makes unnamed parameters reset. A preset with no
        // overrides, such as "Init", returns every parameter to its default.
        float target = ranged->getDefaultValue();
        for (const auto& o : preset.overrides)
            if (ranged->paramID == o.paramID)
                target = ranged->convertTo0to1 (o.value); // a later override wins

        // Both sides are normalized 0..1 values, so one threshold serves every parameter
        // regardless of its plain range.
        if (std::abs (ranged->getValue() - target) > changeThreshold)
        {
            // Each change is wrapped in its own gesture, so the host sees one complete edit per
            // parameter.
            ranged->beginChangeGesture();
            ranged->setValueNotifyingHost (target);
            ranged->endChangeGesture();
            changed.add (ranged);
        }
    }
    return changed;
}

juce::String presetCategory (const FactoryPreset& preset)
{
    const juce::String name (preset.name);
    // "Mid / Blues Boost" gives "Mid" because the separator is excluded from the result. "Init"
    // has no separator and gives an empty string.
    return name.contains (" / ") ? name.upToFirstOccurrenceOf (" / ", false, false) : juce::String();
}

std::vector<int> buildPresetOrder (const std::vector<FactoryPreset>& table)
{
    std::vector<int> order;
    juce::StringArray categories;

    // First pass: uncategorized entries go straight into the order, and categories are collected
    // in order of first appearance. With the factory table this gives 0, then Mid 1–4, Open 5–7,
    // Boost 8–9, Blend 10–11, Cab 12–14 and Studio 15, the identity order. Entries of one category
    // that are split apart in the table would be grouped here.
    for (int i = 0; i < (int) table.size(); ++i)
    {
        const auto category = presetCategory (table[(size_t) i]);
        if (category.isEmpty())
            order.push_back (i);
        else
            categories.addIfNotAlreadyThere (category); // case-sensitive
    }

    // Each index lands exactly once, because every entry's category is either empty or in the
    // collected list. The cost is categories × entries.
    for (const auto& category : categories)
        for (int i = 0; i < (int) table.size(); ++i)
            if (presetCategory (table[(size_t) i]) == category)
                order.push_back (i);

    return order;
}

const std::vector<int>& presetDisplayOrder()
{
    // Built once, from the factory table through the default argument.
    static const std::vector<int> order = buildPresetOrder();
    return order;
}
