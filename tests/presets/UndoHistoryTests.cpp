/*
 * Checks the processor's undo history: which gestures and label changes push a step, the cap that
 * keeps only the newest 128 steps, how undo and redo skip entries equal to the live state, and how
 * a change after undo empties the redo stack. The tests read undoStack, redoStack and
 * suppressCount directly. They make changes through the support helpers turn (inside a gesture)
 * and automate (no gesture), so each expected stack size depends on which helper a step uses. Each
 * test builds its own KRVNProcessor, so no stack carries over between tests.
 */
#include <gtest/gtest.h>

#include "tests/presets/PresetTestSupport.h"

#include <thread>

using namespace presettest;

// The first empty gesture records the starting state. The second would record that same state
// again, and the expected single entry shows that a copy of the newest step is not pushed.
TEST (UndoHistory, GestureWithoutChangeRecordsNoSecondStep)
{
    KRVNProcessor p;
    auto* drive = p.apvts.getParameter ("drive");
    for (int i = 0; i < 2; ++i)
    {
        drive->beginChangeGesture();
        drive->endChangeGesture();
    }
    EXPECT_EQ (p.undoHistory.undoStack.size(), 1u);
}

TEST (UndoHistory, KeepsTheNewest128Steps)
{
    KRVNProcessor p;
    for (int i = 1; i <= 130; ++i)
        turn (p, "drive", (float) i / 200.0f);

    // Steps record the value before each turn: 0.4, then 1/200 ... 129/200.
    ASSERT_EQ (p.undoHistory.undoStack.size(), 128u);
    // Of the 130 recorded values, the two oldest (0.4 and 1/200) are dropped, leaving 2/200 at the
    // front. Exact float equality holds because both sides compute the same division.
    EXPECT_EQ (p.undoHistory.undoStack.front().values[0], 2.0f / 200.0f);
    EXPECT_EQ (p.undoHistory.undoStack.back().values[0], 129.0f / 200.0f);
}

TEST (UndoHistory, UndoSkipsEntriesEqualToTheLiveStateAndRecordsNothing)
{
    KRVNProcessor p;
    turn (p, "drive", 0.1f);
    turn (p, "drive", 0.2f);
    auto* drive = p.apvts.getParameter ("drive");
    drive->beginChangeGesture(); // records 0.2, equal to the live state
    drive->endChangeGesture();
    ASSERT_EQ (p.undoHistory.undoStack.size(), 3u);

    // Attached after the setup turns, so it counts only the gestures that undo itself begins.
    GestureCounter gestures (p);
    // The stack holds 0.4, 0.1 and 0.2. The top entry 0.2 equals the live state and is dropped,
    // and the next, 0.1, is restored. That leaves one entry, and the live 0.2 goes to redo.
    p.undoHistory.undo();

    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.1f);
    EXPECT_EQ (gestures.begun, 1);                  // undo sets the value with a gesture...
    EXPECT_EQ (p.undoHistory.undoStack.size(), 1u); // ...which records no step
    ASSERT_EQ (p.undoHistory.redoStack.size(), 1u);
    EXPECT_FLOAT_EQ (p.undoHistory.redoStack.back().values[0], 0.2f);
}

TEST (UndoHistory, UndoWithNothingDifferentDoesNothing)
{
    KRVNProcessor p;
    // With no steps, or with two pushes of the unchanged default state, no entry differs from the
    // live state. So findUndoTarget gives -1 and undo leaves both stacks as they were.
    EXPECT_EQ (p.undoHistory.findUndoTarget(), -1);

    p.undoHistory.pushUndoStep();
    p.undoHistory.pushUndoStep();
    EXPECT_EQ (p.undoHistory.findUndoTarget(), -1);
    p.undoHistory.undo();
    // The second push of an identical state was not added, so one entry remains.
    EXPECT_EQ (p.undoHistory.undoStack.size(), 1u);
    EXPECT_TRUE (p.undoHistory.redoStack.empty());
}

TEST (UndoHistory, LabelAloneMakesADistinctStep)
{
    KRVNProcessor p;
    // The parameter values are the same in both pushes. Only the program number differs, and that
    // alone keeps the second push from being dropped as a copy.
    p.currentProgram = 3;
    p.undoHistory.pushUndoStep();
    p.currentProgram = 0;
    p.undoHistory.pushUndoStep();
    ASSERT_EQ (p.undoHistory.undoStack.size(), 2u);

    p.undoHistory.undo();
    // Undo restores program 3, while the values stay at their defaults: drive 0.4, tone 0.5, body
    // 0.6, mix 1, the rest 0.
    EXPECT_EQ (p.currentProgram, 3);
    EXPECT_EQ (presetValues (p), (std::array<float, 9> { 0.4f, 0.5f, 0.6f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }));
}

TEST (UndoHistory, ChangeAfterUndoMakesRedoStale)
{
    struct Case
    {
        const char* how;
        void (*change) (KRVNProcessor&, const char*, float);
    };
    // Run once with a gesture and once without, so both kinds of change are shown to clear the
    // redo stack.
    for (const Case& c : { Case { "knob", turn }, Case { "automation", automate } })
    {
        KRVNProcessor p;
        turn (p, "drive", 0.7f);
        p.undoHistory.undo();
        ASSERT_FLOAT_EQ (plain (p, "drive"), 0.4f) << c.how;

        c.change (p, "tone", 0.9f);
        // Redo must not bring back drive 0.7 from before the tone change.
        p.undoHistory.redo();

        EXPECT_FLOAT_EQ (plain (p, "drive"), 0.4f) << c.how;
        EXPECT_FLOAT_EQ (plain (p, "tone"), 0.9f) << c.how;
        EXPECT_TRUE (p.undoHistory.redoStack.empty()) << c.how;
    }
}

TEST (UndoHistory, RedoRestoresValuesAndPresetName)
{
    KRVNProcessor p;
    p.setUserPresetName ("Crunch");
    turn (p, "drive", 0.66f);
    p.setCurrentProgram (2);
    const auto afterProgram = presetValues (p);

    // setCurrentProgram recorded the state before it, drive 0.66 with the name set, so undo
    // returns there.
    p.undoHistory.undo();
    EXPECT_EQ (p.getUserPresetName(), "Crunch");
    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.66f);

    p.undoHistory.redo();
    EXPECT_EQ (presetValues (p), afterProgram);
    EXPECT_EQ (p.getUserPresetName(), "");
    EXPECT_EQ (p.currentProgram, 2);

    // The first undo returns to drive 0.66 and the second to the default 0.4 recorded before the
    // turn. One redo then steps forward to 0.66 with the name again.
    p.undoHistory.undo();
    p.undoHistory.undo();
    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.4f);
    p.undoHistory.redo();
    EXPECT_EQ (p.getUserPresetName(), "Crunch");
    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.66f);
}

TEST (UndoHistory, DescribeAndRestoreLabels)
{
    KRVNProcessor p;
    EXPECT_EQ (p.describeState(), "program:0");
    p.currentProgram = 7;
    EXPECT_EQ (p.describeState(), "program:7");
    // Once a user name is set, the label describes it instead of the program, although
    // currentProgram is still 7.
    p.setUserPresetName ("Edge");
    EXPECT_EQ (p.describeState(), "user:Edge");

    struct Case
    {
        const char* label;
        int program;
        const char* name;
    };
    // A space before the number is tolerated, and an out-of-range, negative or missing number
    // gives program 0. A user label clears the program only to the extent shown (it stays 4) and
    // takes everything after the first prefix as the name. An empty or unknown label changes
    // nothing.
    const Case cases[] = {
        { "program:5", 5, "" },
        { "program: 6", 6, "" },
        { "program:99", 0, "" },
        { "program:-1", 0, "" },
        { "program:", 0, "" },
        { "user:", 4, "" },
        { "user:Edge user:Lead", 4, "Edge user:Lead" },
        { "", 4, "Before" },
        { "something", 4, "Before" },
    };
    for (const auto& c : cases)
    {
        // Each case starts from program 4 named Before, so a label that restores nothing leaves
        // both as they were.
        p.currentProgram = 4;
        p.setUserPresetName ("Before");
        p.restoreStateLabel (c.label);
        EXPECT_EQ (p.currentProgram, c.program) << c.label;
        EXPECT_EQ (p.getUserPresetName(), c.name) << c.label;
    }
}

TEST (UndoHistory, SuppressionNestsAndEnds)
{
    KRVNProcessor p;
    {
        const krvn::UndoHistory::ScopedSuppress outer (p.undoHistory);
        {
            const krvn::UndoHistory::ScopedSuppress inner (p.undoHistory);
            turn (p, "drive", 0.1f);
        }
        // Still inside the outer scope after the inner one ended, so this turn is not recorded
        // either.
        turn (p, "drive", 0.2f);
    }
    EXPECT_TRUE (p.undoHistory.undoStack.empty());
    EXPECT_EQ (p.undoHistory.suppressCount, 0);

    // With both scopes gone the count is back to zero, and the next gesture records one step.
    turn (p, "drive", 0.3f);
    EXPECT_EQ (p.undoHistory.undoStack.size(), 1u);
}

TEST (UndoHistory, GestureOffTheMessageThreadRecordsNothing)
{
    KRVNProcessor p;
    std::thread other ([&p] { turn (p, "drive", 0.9f); });
    // Joined before checking, so the change has finished. The value changed, but no step was
    // pushed from the other thread.
    other.join();

    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.9f);
    EXPECT_TRUE (p.undoHistory.undoStack.empty());
}
