#include "processor/PluginProcessor.h"

void KRVNProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (programProperty, currentProgram, nullptr);
    state.appendChild (saveCompareState(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::ValueTree KRVNProcessor::saveCompareState()
{
    const juce::ScopedLock sl (compareLock);

    juce::ValueTree compare ("COMPARE");
    compare.setProperty ("active", compareSlot == 1 ? "B" : "A", nullptr);

    if (! otherSlot.values.empty())
    {
        juce::ValueTree other ("OTHER");
        other.setProperty ("preset", otherSlot.label, nullptr);

        const auto& parameters = getParameters();
        for (int i = 0; i < (int) otherSlot.values.size() && i < parameters.size(); ++i)
        {
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            {
                juce::ValueTree p ("P");
                p.setProperty ("id", withId->paramID, nullptr);
                p.setProperty ("v", otherSlot.values[(size_t) i], nullptr);
                other.appendChild (p, nullptr);
            }
        }
        compare.appendChild (other, nullptr);
    }

    return compare;
}

void KRVNProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    const int program = tree.getProperty (programProperty, 0);
    tree.removeProperty (programProperty, nullptr);

    const auto compare = tree.getChildWithName ("COMPARE");
    tree.removeChild (compare, nullptr);

    apvts.replaceState (tree);
    currentProgram = (unsigned) program < (unsigned) getNumPrograms() ? program : 0;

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
    loadCompareState (compare);

    undoHistory.clear();
    otherSlotHistory = {};
}

void KRVNProcessor::loadCompareState (const juce::ValueTree& compare)
{
    juce::String label;
    std::vector<float> values;

    const auto other = compare.getChildWithName ("OTHER");
    if (other.isValid())
    {
        label = other.getProperty ("preset").toString();

        for (auto* parameter : getParameters())
        {
            float v = parameter->getDefaultValue();
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            {
                const auto p = other.getChildWithProperty ("id", withId->paramID);
                if (p.isValid() && p.hasProperty ("v"))
                    v = (float) p.getProperty ("v");
            }
            values.push_back (juce::jlimit (0.0f, 1.0f, v));
        }
    }

    const juce::ScopedLock sl (compareLock);
    otherSlot.values = std::move (values);
    otherSlot.label = label;
    compareSlot = compare.getProperty ("active").toString() == "B" ? 1 : 0;
}
