#include <gtest/gtest.h>

#include "StateTestSupport.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <mutex>
#include <thread>

// A host may save and restore from a thread of its own while the editor runs commands
// on the message thread and the audio thread feeds controllers. These tests run the
// three at once; the main thread is JUCE's message thread and drives the editor's side
// (commands, the editor's unlocked reads, the MIDI timer) explicitly. Built with
// ThreadSanitizer (scripts/tsan-tests.sh) they also prove the absence of data races.

using namespace statetest;

namespace
{
constexpr int families = 3;

// Settings that both parameter domains hold exactly, different in every family and slot.
// Bypass stays off: presets leave it alone, so their results are then fixed vectors too.
std::vector<float> slotValues (int family, int slot)
{
    juce::Random random ((family * 2 + slot + 1) * 7919);
    random.nextInt();
    std::vector<float> v;
    v.push_back ((float) (family * 2 + slot + 1) / 16.0f); // drive tells them apart
    for (int i = 1; i < 10; ++i)
    {
        const bool twoStates = i == 5 || i == 9;
        v.push_back (i == 4      ? (float) random.nextInt (3) / 2.0f
                     : twoStates ? (float) random.nextInt (2)
                                 : (float) random.nextInt (17) / 16.0f);
    }
    v[9] = 0.0f;
    return v;
}

// The presets the editor and the host apply during the stress test, and the live
// settings each one leaves behind (bypass off). A save may hold any of them.
constexpr int stressPrograms[] = { 3, 8, 14 };

std::unique_ptr<juce::XmlElement> userPresetXml()
{
    KRVNProcessor source;
    setValues (source, slotValues (families, 0));
    return source.createPresetXml();
}

std::vector<std::vector<float>> presetResults()
{
    std::vector<std::vector<float>> results;
    for (int program : stressPrograms)
    {
        KRVNProcessor p;
        p.setCurrentProgram (program);
        results.push_back (values (p));
    }

    KRVNProcessor init;
    init.resetToDefault();
    results.push_back (values (init));

    KRVNProcessor user;
    user.applyUserPreset (*userPresetXml(), "Mine");
    results.push_back (values (user));
    return results;
}

// A state with both slots filled from one family, A or B active, and two mappings.
juce::MemoryBlock familyState (int family, int activeSlot)
{
    KRVNProcessor p;
    setValues (p, slotValues (family, 0));
    p.selectCompareSlot (1);
    setValues (p, slotValues (family, 1));
    p.selectCompareSlot (activeSlot);
    learn (p, 1 + family, 10 + family, "tone");
    learn (p, 16, 100 + family, "mix");
    return save (p);
}

struct Violations
{
    void add (const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (list.size() < 10)
            list.add (text);
        ++count;
    }

    std::mutex mutex;
    juce::StringArray list;
    int count = 0;
};

// A saved state is consistent when its live settings and its parked slot both belong to
// one family or are what a whole preset leaves behind: no save ever shows a command, a
// preset or a restore half done.
void checkSaved (const juce::MemoryBlock& state, const juce::Array<juce::AudioProcessorParameter*>& parameters,
                 const std::vector<std::vector<float>>& presets, Violations& violations)
{
    const auto isPreset = [&presets] (const std::vector<float>& v) { return std::find (presets.begin(), presets.end(), v) != presets.end(); };

    const auto xml = juce::parseXML (unwrap (state));
    if (xml == nullptr)
        return violations.add ("unreadable save");

    std::vector<float> live, parked;
    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (auto* child = xml->getChildByAttribute ("id", ranged->paramID))
            live.push_back (ranged->convertTo0to1 ((float) child->getDoubleAttribute ("value")));
    }
    if (auto* other = xml->getChildByName ("COMPARE") != nullptr ? xml->getChildByName ("COMPARE")->getChildByName ("OTHER") : nullptr)
        for (auto* p : other->getChildWithTagNameIterator ("P"))
            parked.push_back ((float) p->getDoubleAttribute ("v"));

    for (int f = 0; f < families; ++f)
    {
        const auto a = slotValues (f, 0), b = slotValues (f, 1);
        if ((live == a || live == b || isPreset (live)) && (parked == a || parked == b || isPreset (parked)))
            return;
    }
    violations.add ("inconsistent save: " + unwrap (state));
}
} // namespace

TEST (Concurrency, HostSavesAndRestoresWhileTheEditorRunsCommands)
{
    std::vector<juce::MemoryBlock> states;
    for (int f = 0; f < families; ++f)
        for (int slot = 0; slot < 2; ++slot)
            states.push_back (familyState (f, slot));

    KRVNProcessor p;
    restore (p, states[0]);
    const auto parameters = p.getParameters();
    Violations violations;
    std::atomic<bool> hostDone { false };

    const auto userPreset = userPresetXml();
    const auto presets = presetResults();
    const auto program = [] (juce::Random& random) { return stressPrograms[random.nextInt ((int) std::size (stressPrograms))]; };

    std::thread host ([&] {
        juce::Random random (7);
        for (int i = 0; i < 400; ++i)
        {
            const int action = random.nextInt (6);
            if (action < 4)
                restore (p, states[(size_t) random.nextInt ((int) states.size())]);
            else if (action == 4)
                p.setCurrentProgram (program (random)); // a host may pick programs on its own thread
            checkSaved (save (p), parameters, presets, violations);
        }
        hostDone = true;
    });

    const juce::String ids[] = { "drive", "tone", "mix", "input" };
    juce::Random random (11);
    int commands = 0;
    while (! hostDone || commands < 200)
    {
        ++commands;
        switch (random.nextInt (13))
        {
            case 0: p.selectCompareSlot (random.nextInt (2)); break;
            case 1: p.copyAToB(); break;
            case 2: p.undoHistory.undo(); break;
            case 3: p.undoHistory.redo(); break;
            case 4: p.undoHistory.pushUndoStep(); break; // as a knob's gesture does
            case 5: learn (p, 1 + random.nextInt (16), random.nextInt (128), ids[random.nextInt (4)]); break;
            case 6: p.midiLearn.forgetParameter (ids[random.nextInt (4)]); break;
            case 7: p.midiLearn.clearAllMappings(); break;
            case 8: p.setCurrentProgram (program (random)); break;
            case 9: p.resetToDefault(); break;
            case 10: p.applyUserPreset (*userPreset, "Mine"); break;
            case 11: p.setUserPresetName ("Saved"); break; // as saving a preset file does
            default:
            {
                // What the editor's frame timer reads without a lock, and the preset it shows.
                const auto preset = p.getCurrentPreset();
                const auto shown = p.getCurrentPresetName();
                const auto label = p.describeState();
                juce::ignoreUnused (preset, shown, label);
                int cc = 0, channel = 0;
                const bool canRedo = ! p.undoHistory.redoStack.empty() && p.undoHistory.capture() == p.undoHistory.current;
                const bool canUndo = p.undoHistory.findUndoTarget() >= 0;
                const bool mapped = p.midiLearn.findMapping ("tone", cc, channel);
                juce::ignoreUnused (canRedo, canUndo, mapped, p.compareSlot.load(), p.currentProgram.load(),
                                    p.getParameterSnapshot(), p.midiLearn.state);
                p.midiLearn.timerCallback();
                break;
            }
        }
    }
    host.join();

    EXPECT_EQ (violations.count, 0) << violations.list.joinIntoString ("\n");
    checkSaved (save (p), parameters, presets, violations);
    EXPECT_EQ (violations.count, 0) << violations.list.joinIntoString ("\n");

    // The last restore wins completely once the editor stops.
    restore (p, states[3]);
    KRVNProcessor reference;
    restore (reference, states[3]);
    EXPECT_EQ (save (p), save (reference));
    EXPECT_LT (p.undoHistory.findUndoTarget(), 0);
}

TEST (Concurrency, ControllersFlowWhileMappingsChangeAndStatesRestore)
{
    std::vector<juce::MemoryBlock> states;
    for (int f = 0; f < families; ++f)
        states.push_back (familyState (f, f % 2));

    KRVNProcessor p;
    std::atomic<bool> stop { false };

    std::thread audio ([&] {
        juce::Random random (3);
        juce::MidiBuffer buffer;
        buffer.ensureSize (64 * 8);
        while (! stop)
        {
            buffer.clear();
            for (int i = 0; i < 32; ++i)
                buffer.addEvent (juce::MidiMessage::controllerEvent (1 + random.nextInt (16), random.nextInt (128), random.nextInt (128)), i);
            p.midiLearn.processMidi (buffer);
            std::this_thread::yield();
        }
    });

    std::thread host ([&] {
        juce::Random random (5);
        for (int i = 0; i < 300; ++i)
        {
            restore (p, states[(size_t) random.nextInt ((int) states.size())]);
            save (p);
        }
    });

    const juce::String ids[] = { "drive", "tone", "mix", "body" };
    juce::Random random (13);
    for (int i = 0; i < 3000; ++i)
    {
        switch (random.nextInt (5))
        {
            case 0: p.midiLearn.startLearning(); break;
            case 1: p.midiLearn.assignLearned (ids[random.nextInt (4)]); break;
            case 2: p.midiLearn.forgetParameter (ids[random.nextInt (4)]); break;
            case 3: p.midiLearn.cancelLearning(); break;
            default: break;
        }
        p.midiLearn.timerCallback();
    }

    host.join();
    stop = true;
    audio.join();
    p.midiLearn.cancelLearning();
    p.midiLearn.timerCallback();

    for (auto* parameter : p.getParameters())
    {
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
        EXPECT_GE (parameter->getValue(), 0.0f);
        EXPECT_LE (parameter->getValue(), 1.0f);
    }

    // The saved list, the manager's list and the table agree once everything has settled.
    KRVNProcessor copy;
    restore (copy, save (p));
    const auto mappings = p.midiLearn.getMappings();
    EXPECT_EQ (copy.midiLearn.getMappings(), mappings);
    for (const auto& m : mappings)
    {
        p.midiLearn.processMidi (controller (m.channel, m.cc, 0));
        p.midiLearn.timerCallback();
        EXPECT_EQ (p.apvts.getParameter (m.paramID)->getValue(), 0.0f) << m.paramID;
    }
}
