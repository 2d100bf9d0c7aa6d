#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "tests/support/CiRun.h"
#include "tests/support/SourceTree.h"

#include <cstdlib>

using namespace statetest;

// The state fuzzer's seeds (tests/fuzz/state/corpus) are states saved by this plug-in,
// and the host checks load them too. They also pin the format down: each one must
// restore and save again byte for byte, and this version must still save the same
// settings the same way. After a deliberate format change, regenerate them with
// KIRVANE_WRITE_STATE_SEEDS=1.

namespace
{
void busy (KRVNProcessor& p, int activeSlot)
{
    p.currentProgram = 5;
    setValues (p, { 0.72f, 0.31f, 0.66f, 0.125f, 0.5f, 1.0f, 0.8f, 0.4375f, 0.5625f, 0.0f });
    learn (p, 1, 74, "drive");
    learn (p, 2, 11, "mix");
    learn (p, 16, 0, "bypass");
    p.selectCompareSlot (1);
    p.setUserPresetName (juce::String (juce::CharPointer_UTF8 ("R\xc3\xb6hre & <Co>")));
    setValues (p, { 0.2f, 0.9f, 0.1f, 0.0f, 1.0f, 0.0f, 1.0f, 0.25f, 0.75f, 0.0f });
    p.selectCompareSlot (activeSlot);
}

std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds()
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> list;

    KRVNProcessor fresh;
    list.push_back ({ "fresh.state", save (fresh) });

    KRVNProcessor a;
    busy (a, 0);
    list.push_back ({ "a-active.state", save (a) });

    KRVNProcessor b;
    busy (b, 1);
    const auto bState = save (b);
    list.push_back ({ "b-active.state", bState });

    const auto xml = unwrap (bState);
    list.push_back ({ "b-active.xml", juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()) });

    KRVNProcessor odd;
    restore (odd, wrap (document (R"(<MIDI_MAPPINGS><MAP cc="5" ch="0" param="drive"/><MAP cc="200" ch="1" param="tone"/>)"
                                  R"(<MAP cc="7" ch="3" param="gone"/></MIDI_MAPPINGS>)")));
    learn (odd, 3, 64, "input");
    list.push_back ({ "odd-mappings.state", save (odd) });
    return list;
}
} // namespace

TEST (StateSeeds, SavedStatesRestoreAndSaveAgainUnchanged)
{
    const auto folder = juce::File (kirvanetest::sourceTreeRoot()).getChildFile ("tests/fuzz/state/corpus");

    // Writing mode: the seeds are rewritten from this version, which leaves nothing to
    // compare them with, so the test skips; a CI run may not skip, so there it fails.
    if (std::getenv ("KIRVANE_WRITE_STATE_SEEDS") != nullptr)
    {
        if (kirvanetest::ciRun())
            FAIL() << "KIRVANE_WRITE_STATE_SEEDS is set in a CI run: writing the seeds checks nothing";
        for (const auto& [name, made] : seeds())
            ASSERT_TRUE (folder.getChildFile (name).replaceWithData (made.getData(), made.getSize())) << name;
        GTEST_SKIP() << "KIRVANE_WRITE_STATE_SEEDS: wrote the seeds to " << folder.getFullPathName()
                     << "; run again without it to check them";
    }

    for (const auto& [name, made] : seeds())
    {
        const auto file = folder.getChildFile (name);
        juce::MemoryBlock committed;
        ASSERT_TRUE (file.loadFileAsData (committed)) << name;
        EXPECT_EQ (committed, made) << name << ": this version saves these settings differently";

        if (name.endsWith (".state"))
        {
            KRVNProcessor p;
            restore (p, committed);
            EXPECT_EQ (save (p), committed) << name;
        }
    }
}
