#include "processor/PluginProcessor.h"

#include "processor/NumberReaders.h"
#include "processor/UntrustedXml.h"

#include <algorithm>
#include <cmath>

// Locking: stateLock, then midiLearn's lock, then compareLock; never the other way.
// A save or restore holds stateLock for its whole run, like the editor's compare and
// undo commands, so neither ever sees the other half done. Off the message thread a
// restore leaves the live undo stacks to the message thread (the editor reads them
// without a lock) by asking the history to empty itself there before any further use.

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier compareType { "COMPARE" };
const juce::Identifier otherType { "OTHER" };
const juce::Identifier slotValueType { "P" };
const juce::Identifier activeProperty { "active" };
const juce::Identifier presetProperty { "preset" };
const juce::Identifier slotValueProperty { "v" };

// The tree that a restore hands to the parameter tree, built only from what this
// version understands: one "PARAM" per parameter, from the first child that names it,
// its value clamped into the parameter's range (missing or not a number: the default);
// the first "MIDI_MAPPINGS", cleaned by MIDI learn. Unknown, duplicate and malformed
// parts are left out, so they can neither reach the parameters nor be saved again.
// The "PARAM" children keep the source's order (parameters it lacks follow in parameter
// order), so a state saved by this version saves again byte for byte after a restore.
juce::ValueTree buildParameterTree (const juce::ValueTree& source, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    juce::ValueTree tree (source.getType());

    std::vector<juce::RangedAudioParameter*> pending;
    for (auto* parameter : parameters)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            pending.push_back (ranged);

    const auto add = [&tree] (juce::RangedAudioParameter& parameter, const juce::var& stored) {
        const auto& range = parameter.getNormalisableRange();
        const double value = krvn::numberFromVar (stored, range.convertFrom0to1 (parameter.getDefaultValue()));

        // A stepped parameter (type, cab, bypass) holds only its steps; saved as anything
        // else, the next restore could snap it differently and the state not save again
        // as it was. Continuous values pass unchanged, so they resave byte for byte.
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, value);

        juce::ValueTree param (paramType);
        param.setProperty (idProperty, parameter.paramID, nullptr);
        param.setProperty (valueProperty, range.snapToLegalValue (clamped), nullptr);
        tree.appendChild (param, nullptr);
    };

    for (const auto& child : source)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        const auto match = std::find_if (pending.begin(), pending.end(), [&id] (auto* p) { return p->paramID == id; });
        if (match != pending.end())
        {
            add (**match, child.getProperty (valueProperty));
            pending.erase (match);
        }
    }

    for (auto* parameter : pending)
        add (*parameter, {});

    const auto mappings = source.getChildWithName (MidiLearnManager::stateType);
    if (mappings.isValid())
        tree.appendChild (MidiLearnManager::cleanMappings (mappings), nullptr);

    return tree;
}
} // namespace

void KRVNProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock operation (stateLock);

    juce::ValueTree state;
    {
        const juce::ScopedLock mappings (midiLearn.getLock());
        state = apvts.copyState();
    }
    state.setProperty (programProperty, (int) currentProgram, nullptr);
    state.appendChild (saveCompareState(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::ValueTree KRVNProcessor::saveCompareState()
{
    const juce::ScopedLock sl (compareLock);

    juce::ValueTree compare (compareType);
    compare.setProperty (activeProperty, compareSlot == 1 ? "B" : "A", nullptr);

    if (! otherSlot.values.empty())
    {
        juce::ValueTree other (otherType);
        other.setProperty (presetProperty, otherSlot.label, nullptr);

        const auto& parameters = getParameters();
        for (int i = 0; i < (int) otherSlot.values.size() && i < parameters.size(); ++i)
        {
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            {
                juce::ValueTree p (slotValueType);
                p.setProperty (idProperty, withId->paramID, nullptr);
                p.setProperty (slotValueProperty, otherSlot.values[(size_t) i], nullptr);
                other.appendChild (p, nullptr);
            }
        }
        compare.appendChild (other, nullptr);
    }

    return compare;
}

void KRVNProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Everything that can reject the data happens before anything changes.
    const auto xml = krvn::xmlFromPluginBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const juce::ScopedLock operation (stateLock);

    if (! xml->hasTagName (apvts.state.getType().toString()))
        return;

    const auto source = juce::ValueTree::fromXml (*xml);
    const int program = krvn::intFromVar (source.getProperty (programProperty), 0);
    const auto compare = source.getChildWithName (compareType);
    const auto tree = buildParameterTree (source, getParameters());

    {
        const juce::ScopedLock mappings (midiLearn.getLock());

        apvts.replaceState (tree);
        currentProgram = (unsigned) program < (unsigned) getNumPrograms() ? program : 0;

        // No gestures, so no undo step is recorded.
        for (auto* parameter : getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                if (auto* raw = apvts.getRawParameterValue (ranged->paramID))
                {
                    const float target = ranged->convertTo0to1 (raw->load());
                    if (std::abs (ranged->getValue() - target) > 1.0e-6f)
                        ranged->setValueNotifyingHost (target);
                }
            }
        }

        midiLearn.loadFromState();
    }

    loadCompareState (compare);

    undoHistory.clearFromAnyThread();
    otherSlotHistory = {};
}

void KRVNProcessor::loadCompareState (const juce::ValueTree& compare)
{
    juce::String label;
    std::vector<float> values;

    const auto other = compare.getChildWithName (otherType);
    if (other.isValid())
    {
        // A label longer than any preset name counts as none, which keeps the next save
        // within what a restore accepts.
        label = other.getProperty (presetProperty).toString();
        if (label.length() > 1024)
            label.clear();

        for (auto* parameter : getParameters())
        {
            double v = parameter->getDefaultValue();
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            {
                const auto p = other.getChildWithProperty (idProperty, withId->paramID);
                if (p.isValid())
                    v = krvn::numberFromVar (p.getProperty (slotValueProperty), v); // not a number: the default
            }

            auto normalised = (float) juce::jlimit (0.0, 1.0, v);
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getNormalisableRange().interval > 0.0f) // stepped: the nearest step
                    normalised = ranged->convertTo0to1 (ranged->convertFrom0to1 (normalised));
            values.push_back (normalised);
        }
    }

    const juce::ScopedLock sl (compareLock);
    otherSlot.values = std::move (values);
    otherSlot.label = label;
    compareSlot = compare.getProperty (activeProperty).toString() == "B" ? 1 : 0;
}
