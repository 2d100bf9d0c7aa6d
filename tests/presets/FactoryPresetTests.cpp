/*
 * Checks the sixteen factory programs against a table of expected values, and how selecting a
 * program affects the rest of the processor. Selecting a program sets its values and name, leaves
 * bypass alone, clears any user preset name, and records one undo step. A repeated selection, an
 * out-of-range number or a call from another thread records nothing. Values are compared through
 * presetValues as nine floats, in the order valuesOf builds. The last tests call applyPreset,
 * presetCategory and the order builders directly on small hand-made lists made with custom.
 */
#include <gtest/gtest.h>

#include "processor/FactoryPresets.h"
#include "tests/presets/PresetTestSupport.h"

#include <thread>

using namespace presettest;

namespace
{
// One row per factory program, in program order. type and cab are floats so a row maps straight
// into the nine-value array.
struct Expected
{
    const char* name;
    float drive, tone, body, clean, type, cab;
};

// Every program with all the values it must leave behind; mix, input and output
// are always at their defaults.
const Expected programs[] = {
    { "Init", 0.4f, 0.5f, 0.6f, 0.0f, 0, 0 },
    { "Mid / Blues Boost", 0.15f, 0.58f, 0.6f, 0.0f, 0, 0 },
    { "Mid / Classic Crunch", 0.55f, 0.5f, 0.6f, 0.0f, 0, 0 },
    { "Mid / Warm Rhythm", 0.45f, 0.35f, 0.65f, 0.0f, 0, 0 },
    { "Mid / Singing Lead", 0.82f, 0.45f, 0.7f, 0.0f, 0, 0 },
    { "Open / Just Enough Gain", 0.3f, 0.62f, 0.6f, 0.0f, 1, 0 },
    { "Open / Chord Crunch", 0.55f, 0.5f, 0.7f, 0.0f, 1, 0 },
    { "Open / Edge Of Breakup", 0.2f, 0.5f, 0.6f, 0.3f, 1, 0 },
    { "Boost / Metal Tightener", 0.1f, 0.55f, 0.6f, 0.0f, 2, 0 },
    { "Boost / Tight Push", 0.4f, 0.5f, 0.3f, 0.0f, 2, 0 },
    { "Blend / Clean Under", 0.6f, 0.5f, 0.6f, 0.5f, 0, 0 },
    { "Blend / Bass Overdrive", 0.5f, 0.4f, 0.6f, 0.6f, 1, 0 },
    { "Cab / DI Crunch", 0.5f, 0.5f, 0.6f, 0.0f, 0, 1 },
    { "Cab / DI Lead", 0.8f, 0.45f, 0.7f, 0.0f, 0, 1 },
    { "Cab / Stack Chug", 0.65f, 0.5f, 0.6f, 0.0f, 2, 1 },
    { "Studio / Keys Grit", 0.35f, 0.65f, 0.6f, 0.25f, 1, 0 },
};

// The order is drive, tone, body, clean, type and cab from the row, then three fixed values: the
// defaults that every program leaves mix, input and output at.
std::array<float, 9> valuesOf (const Expected& e)
{
    return { e.drive, e.tone, e.body, e.clean, e.type, e.cab, 1.0f, 0.0f, 0.0f };
}

// A preset with just a name and optional overrides; the third field is left empty.
FactoryPreset custom (const char* name, std::vector<FactoryPreset::Override> overrides = {})
{
    return { name, std::move (overrides), "" };
}
} // namespace

TEST (FactoryPresets, EveryProgramHasItsNameAndValues)
{
    KRVNProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 16);
    ASSERT_EQ (factoryPresets().size(), 16u);

    // Walk backwards too, so each program is applied over another's settings.
    for (int step = 0; step < 32; ++step)
    {
        // Steps 0–15 walk forward and steps 16–31 walk back (step 16 gives 15, step 31 gives 0).
        // Program 15 is therefore applied twice in a row, and on the way back each program lands
        // over its successor's settings.
        const int i = step < 16 ? step : 31 - step;
        const auto& e = programs[i];
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getProgramName (i), e.name);
        EXPECT_EQ (p.getCurrentProgram(), i);
        EXPECT_EQ (presetValues (p), valuesOf (e)) << e.name;
    }
}

TEST (FactoryPresets, ProgramSetsOverEverythingButBypass)
{
    KRVNProcessor p;
    // Non-default values for controls no program sets (mix, input), plus type, bypass and a user
    // name, so the program change can be seen overwriting or keeping each of them.
    automate (p, "mix", 0.5f);
    automate (p, "input", 6.0f);
    automate (p, "type", 2.0f);
    automate (p, "bypass", 1.0f);
    p.setUserPresetName ("Mine");
    // Set directly so the later switch to program 0 must really update the stored number.
    p.currentProgram = 5;

    p.setCurrentProgram (1);
    EXPECT_EQ (presetValues (p), valuesOf (programs[1]));
    EXPECT_EQ (plain (p, "bypass"), 1.0f);
    // Choosing a program drops the user preset name.
    EXPECT_EQ (p.getUserPresetName(), "");

    p.setCurrentProgram (0);
    EXPECT_EQ (presetValues (p), valuesOf (programs[0]));
    EXPECT_EQ (p.currentProgram, 0);
    EXPECT_EQ (plain (p, "bypass"), 1.0f);
}

TEST (FactoryPresets, CurrentPresetNamesTheProgramOrTheUserPreset)
{
    KRVNProcessor p;
    // Program 13 is "Cab / DI Lead" in the table above.
    p.setCurrentProgram (13);
    EXPECT_EQ (p.getCurrentPreset().program, 13);
    EXPECT_FALSE (p.getCurrentPreset().isUser());
    EXPECT_EQ (p.getCurrentPresetName(), "Cab / DI Lead");

    // The user name takes over the displayed name, while the program number stays 13.
    p.setUserPresetName ("Lead");
    EXPECT_EQ (p.getCurrentPreset().program, 13);
    EXPECT_EQ (p.getCurrentPreset().userName, "Lead");
    EXPECT_EQ (p.getCurrentPresetName(), "Lead");

    // Reset goes back to program 0 ("Init") with no user name.
    p.resetToDefault();
    EXPECT_EQ (p.getCurrentPreset().program, 0);
    EXPECT_FALSE (p.getCurrentPreset().isUser());
    EXPECT_EQ (p.getCurrentPresetName(), "Init");
}

TEST (FactoryPresets, SelectingTheCurrentProgramAgainTouchesNothing)
{
    KRVNProcessor p;
    p.setCurrentProgram (4);
    // Counts only gestures begun from here on, so the repeated selection of 4 must start none.
    GestureCounter gestures (p);
    p.setCurrentProgram (4);
    EXPECT_EQ (gestures.begun, 0);
}

TEST (FactoryPresets, OutOfRangeProgramChangesAndRecordsNothing)
{
    KRVNProcessor p;
    // A recorded change to drive, so the history has a known content and depth to compare against.
    turn (p, "drive", 0.9f);
    const auto before = p.undoHistory.capture();
    const auto steps = p.undoHistory.undoStack.size();

    // -1, one past the last program (16), and a far-off number.
    for (int bad : { -1, 16, 1000 })
        p.setCurrentProgram (bad);

    EXPECT_EQ (p.undoHistory.capture(), before);
    EXPECT_EQ (p.undoHistory.undoStack.size(), steps);
}

TEST (FactoryPresets, UndoBringsBackThePreviousValuesAndName)
{
    // A user preset's label names no program, so the program number stays.
    struct Case
    {
        const char* before;
        int program;
        const char* name;
        int programAfterUndo;
    };
    for (const Case& c : { Case { "program", 2, "", 2 }, Case { "user preset", 0, "Crunch", 11 } })
    {
        KRVNProcessor p;
        p.setCurrentProgram (c.program);
        p.setUserPresetName (c.name);
        // The output change makes the saved values differ from every row in the table.
        turn (p, "output", -3.0f);
        const auto before = presetValues (p);

        p.setCurrentProgram (11);
        ASSERT_EQ (presetValues (p), valuesOf (programs[11]));

        // One undo must reverse the whole program change: every value and the name.
        p.undoHistory.undo();
        EXPECT_EQ (presetValues (p), before) << c.before;
        EXPECT_EQ (p.currentProgram, c.programAfterUndo) << c.before;
        EXPECT_EQ (p.getUserPresetName(), c.name) << c.before;
    }
}

TEST (FactoryPresets, ResetAtInitLeavesNothingToUndoButAfterAUserPresetItDoes)
{
    KRVNProcessor p;
    // Resetting while already at Init changes nothing, so there is no undo target (-1). The undo
    // after it does nothing, leaving redo empty.
    p.resetToDefault();
    EXPECT_EQ (p.undoHistory.findUndoTarget(), -1);
    p.undoHistory.undo();
    EXPECT_TRUE (p.undoHistory.redoStack.empty());

    p.setUserPresetName ("Flat"); // a user preset that holds the defaults
    // The values already equal the defaults, but the name differs, so reset still records a step,
    // and undoing it brings back "Flat".
    p.resetToDefault();
    EXPECT_EQ (p.getUserPresetName(), "");
    p.undoHistory.undo();
    EXPECT_EQ (p.getUserPresetName(), "Flat");
    EXPECT_EQ (presetValues (p), valuesOf (programs[0]));
}

TEST (FactoryPresets, ResetRestoresDefaultsAsOneStep)
{
    KRVNProcessor p;
    p.setCurrentProgram (14);
    turn (p, "input", 4.5f);
    const auto before = presetValues (p);
    // Depth before the reset. Reset must add exactly one step, even though both the program and
    // input change.
    const auto steps = p.undoHistory.undoStack.size();

    p.resetToDefault();
    EXPECT_EQ (presetValues (p), valuesOf (programs[0]));
    EXPECT_EQ (p.currentProgram, 0);
    EXPECT_EQ (p.undoHistory.undoStack.size(), steps + 1);

    p.undoHistory.undo();
    EXPECT_EQ (presetValues (p), before);
    EXPECT_EQ (p.currentProgram, 14);
}

TEST (FactoryPresets, HostProgramChangeOffTheMessageThreadRecordsNothing)
{
    KRVNProcessor p;
    // A host thread selects the program. The values and number apply, but no undo step is recorded
    // and suppressCount is back at 0.
    std::thread host ([&p] { p.setCurrentProgram (13); });
    host.join();

    EXPECT_EQ (presetValues (p), valuesOf (programs[13]));
    EXPECT_EQ (p.currentProgram, 13);
    EXPECT_TRUE (p.undoHistory.undoStack.empty());
    EXPECT_EQ (p.undoHistory.suppressCount, 0);
}

TEST (FactoryPresets, LaterOverrideWins)
{
    KRVNProcessor p;
    // drive appears twice; the later 0.9 must win over the earlier 0.2.
    applyPreset (custom ("Twice", { { "drive", 0.2f }, { "type", 1.0f }, { "drive", 0.9f } }), p.apvts);
    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.9f);
    EXPECT_EQ (plain (p, "type"), 1.0f);
}

TEST (FactoryPresets, Categories)
{
    // The category is the text before " / ". "Init" has none. "A / B / C" gives only "A".
    // "No/Spaces" lacks the spaced separator, so it gives "".
    EXPECT_EQ (presetCategory (factoryPresets()[1]), "Mid");
    EXPECT_EQ (presetCategory (factoryPresets()[0]), "");
    EXPECT_EQ (presetCategory (custom ("A / B / C")), "A");
    EXPECT_EQ (presetCategory (custom ("No/Spaces")), "");
}

TEST (FactoryPresets, DisplayOrderGroupsCategoriesAfterPlainNames)
{
    // The factory list is already in display order, so the expected order is the identity.
    std::vector<int> identity (16);
    for (int i = 0; i < 16; ++i)
        identity[(size_t) i] = i;
    EXPECT_EQ (presetDisplayOrder(), identity);

    const std::vector<FactoryPreset> mixed {
        custom ("Mid / One"),
        custom ("Plain"),
        custom ("Open / Two"),
        custom ("Mid / Three"),
        custom ("mid / Four"),
        custom ("Also plain"),
    };
    // Plain names come first in their own order (1 "Plain", 5 "Also plain"). Then come the groups
    // Mid (0, 3) and Open (2), and finally "mid" (4), which counts as a category separate from
    // "Mid".
    EXPECT_EQ (buildPresetOrder (mixed), (std::vector<int> { 1, 5, 0, 3, 2, 4 }));
}
