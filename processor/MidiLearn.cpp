#include "processor/MidiLearn.h"

#include "processor/NumberReaders.h"

#include <algorithm>

const juce::Identifier MidiLearnManager::stateType { "MIDI_MAPPINGS" };

namespace
{
const juce::Identifier mapType { "MAP" };
const juce::Identifier ccProperty { "cc" };
const juce::Identifier channelProperty { "ch" };
const juce::Identifier paramProperty { "param" };

bool inTable (int channel, int cc)
{
    return (unsigned) channel - 1u < (unsigned) MidiLearnManager::numChannels
           && (unsigned) cc < (unsigned) MidiLearnManager::numControllers;
}

MidiLearnManager::Mapping readMapping (const juce::ValueTree& entry)
{
    return { krvn::intFromVar (entry.getProperty (ccProperty), -1),
             krvn::intFromVar (entry.getProperty (channelProperty), -1),
             entry.getProperty (paramProperty).toString() };
}

// The bytes an identifier takes in the saved state. The XML writer spells every
// character outside plain ASCII as a numeric reference of up to ten bytes, so a
// character count alone cannot bound the next save.
int writtenLength (const juce::String& text)
{
    const auto written = [] (const juce::String& t) {
        juce::XmlElement element (mapType);
        element.setAttribute (paramProperty, t);
        return (int) element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).getNumBytesAsUTF8();
    };
    static const int frame = written ({});
    return written (text) - frame;
}

juce::ValueTree writeMapping (const MidiLearnManager::Mapping& m)
{
    juce::ValueTree map (mapType);
    map.setProperty (ccProperty, m.cc, nullptr);
    map.setProperty (channelProperty, m.channel, nullptr);
    map.setProperty (paramProperty, m.paramID, nullptr);
    return map;
}
} // namespace

MidiLearnManager::MidiLearnManager (juce::AudioProcessorValueTreeState& stateToUse)
    : valueTreeState (stateToUse)
{
    for (auto& row : table)
        for (auto& cell : row)
            cell.store (nullptr, std::memory_order_relaxed);

    startTimerHz (60);
}

MidiLearnManager::~MidiLearnManager()
{
    stopTimer();
}

void MidiLearnManager::processMidi (const juce::MidiBuffer& buffer)
{
    const int s = audioState.load (std::memory_order_acquire);

    for (const auto metadata : buffer)
    {
        // Raw bytes: building a juce::MidiMessage could allocate for long events.
        if (metadata.numBytes < 3 || (metadata.data[0] & 0xf0) != 0xb0)
            continue;

        const int cc = metadata.data[1];
        const int channel = (metadata.data[0] & 0x0f) + 1;
        const int value = juce::jmin ((int) metadata.data[2], 127);
        if (cc >= numControllers)
            continue; // a malformed event, not a controller number

        if (s == Learning)
        {
            // Acquire pairs with the timer's release when it lowers the flag, so the
            // timer is done reading the previous numbers before they are overwritten.
            if (! capturePending.load (std::memory_order_acquire))
            {
                capturedCc = cc;
                capturedChannel = channel;
                capturePending.store (true, std::memory_order_release);
            }
            continue; // nothing moves while learning
        }

        auto* parameter = table[(size_t) (channel - 1)][(size_t) cc].load (std::memory_order_acquire);
        if (parameter == nullptr)
            continue;

        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
            continue; // queue full: this value is dropped

        pending[(size_t) (size1 > 0 ? start1 : start2)] = { parameter, (float) value / 127.0f };
        fifo.finishedWrite (1);
    }
}

void MidiLearnManager::applyQueuedValues()
{
    if (draining.exchange (true, std::memory_order_acquire))
        return; // the other thread is reading the queue; it takes these values too

    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

    const auto apply = [this] (int start, int size) {
        for (int i = start; i < start + size; ++i)
            if (auto* parameter = pending[(size_t) i].parameter)
                parameter->setValueNotifyingHost (pending[(size_t) i].value); // no gesture: no undo step
    };
    apply (start1, size1);
    apply (start2, size2);
    fifo.finishedRead (size1 + size2);
    draining.store (false, std::memory_order_release);
}

void MidiLearnManager::applyValuesOnAudioThread()
{
    if (valuesOnAudioThread.load (std::memory_order_acquire) && fifo.getNumReady() > 0)
        applyQueuedValues();
}

void MidiLearnManager::timerCallback()
{
    const auto host = hostThread.load();
    const bool elsewhere = host != nullptr && host != juce::Thread::getCurrentThreadId();
    valuesOnAudioThread.store (elsewhere, std::memory_order_release);
    if (! elsewhere)
        applyQueuedValues();

    if (state == Learning && capturePending.load (std::memory_order_acquire))
    {
        learnedCc = capturedCc;
        learnedChannel = capturedChannel;
        capturePending.store (false, std::memory_order_release);
        setState (Captured);
        notifyChange();
    }
}

void MidiLearnManager::startLearning()
{
    capturePending.store (false, std::memory_order_release);
    learnedCc = learnedChannel = -1;
    setState (Learning);
    notifyChange();
}

void MidiLearnManager::cancelLearning()
{
    capturePending.store (false, std::memory_order_release);
    setState (Idle);
    notifyChange();
}

void MidiLearnManager::assignLearned (const juce::String& paramID)
{
    if (state != Captured || learnedCc < 0 || paramID.isEmpty())
        return;

    {
        const juce::ScopedLock sl (lock);

        // A controller drives one parameter and a parameter answers to one controller.
        const Mapping learned { learnedCc, learnedChannel, paramID };
        mappings.erase (std::remove_if (mappings.begin(), mappings.end(),
                                        [&] (const Mapping& m) {
                                            return (m.cc == learned.cc && m.channel == learned.channel)
                                                   || m.paramID == paramID;
                                        }),
                        mappings.end());
        mappings.push_back (learned);

        rebuildTable();
        saveToState();
    }

    setState (Assigned);
    notifyChange();
}

bool MidiLearnManager::findMapping (const juce::String& paramID, int& cc, int& channel) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& m : mappings)
    {
        if (m.paramID == paramID)
        {
            cc = m.cc;
            channel = m.channel;
            return true;
        }
    }
    return false;
}

void MidiLearnManager::forgetParameter (const juce::String& paramID)
{
    const juce::ScopedLock sl (lock);
    const auto before = mappings.size();
    mappings.erase (std::remove_if (mappings.begin(), mappings.end(),
                                    [&] (const Mapping& m) { return m.paramID == paramID; }),
                    mappings.end());

    if (mappings.size() != before)
    {
        rebuildTable();
        saveToState();
    }
}

void MidiLearnManager::clearAllMappings()
{
    const juce::ScopedLock sl (lock);
    mappings.clear();
    rebuildTable();
    saveToState();
}

void MidiLearnManager::rebuildTable()
{
    const juce::ScopedLock sl (lock);

    // Built aside and then stored cell by cell, so a cell whose parameter stays the
    // same is never seen empty by the audio thread.
    std::array<std::array<juce::RangedAudioParameter*, numControllers>, numChannels> next {};
    for (const auto& m : mappings)
        if (inTable (m.channel, m.cc))
            if (auto* parameter = valueTreeState.getParameter (m.paramID))
                next[(size_t) (m.channel - 1)][(size_t) m.cc] = parameter;

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        for (size_t cc = 0; cc < (size_t) numControllers; ++cc)
            if (table[ch][cc].load (std::memory_order_relaxed) != next[ch][cc])
                table[ch][cc].store (next[ch][cc], std::memory_order_release);
}

void MidiLearnManager::saveToState()
{
    const juce::ScopedLock sl (lock);

    auto& tree = valueTreeState.state;
    const auto old = tree.getChildWithName (stateType);
    if (old.isValid())
        tree.removeChild (old, nullptr);

    juce::ValueTree list (stateType);
    for (const auto& m : mappings)
        list.appendChild (writeMapping (m), nullptr);
    tree.appendChild (list, nullptr);
}

void MidiLearnManager::loadFromState()
{
    const juce::ScopedLock sl (lock);

    mappings.clear();
    for (const auto& entry : valueTreeState.state.getChildWithName (stateType)) // whatever their type
        mappings.push_back (readMapping (entry));

    rebuildTable();
}

juce::ValueTree MidiLearnManager::cleanMappings (const juce::ValueTree& list)
{
    // Bounded so that what a restore keeps always saves into a state that restores again:
    // the newest entries, and none whose identifier, as written, is too long to name a
    // parameter (1024 entries then save in well under the size a restore accepts).
    constexpr int maxEntries = 1024;
    constexpr int maxIdBytes = 256;

    juce::ValueTree clean (stateType);
    for (int i = juce::jmax (0, list.getNumChildren() - maxEntries); i < list.getNumChildren(); ++i)
    {
        const auto mapping = readMapping (list.getChild (i));
        if (mapping.paramID.length() <= maxIdBytes && writtenLength (mapping.paramID) <= maxIdBytes)
            clean.appendChild (writeMapping (mapping), nullptr);
    }
    return clean;
}

std::vector<MidiLearnManager::Mapping> MidiLearnManager::getMappings() const
{
    const juce::ScopedLock sl (lock);
    return mappings;
}

void MidiLearnManager::setState (State newState)
{
    state = newState;
    audioState.store (newState, std::memory_order_release);
}

void MidiLearnManager::notifyChange()
{
    if (onChange)
        onChange();
}
