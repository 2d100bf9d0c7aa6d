/*
 * Checks the A/B compare feature of KRVNProcessor. selectCompareSlot swaps the live settings, the
 * user preset name and the undo history with a parked slot, and copyAToB copies A's settings into
 * B. twoSlots builds two distinct slots, and GestureCounter shows that a switch starts no host
 * gesture. Each test compares values, fingerprint and the undo stacks before and after a call.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"

using namespace statetest;

namespace
{
// Registers itself on construction and unregisters on destruction, so it must not outlive the
// processor; it only counts gesture begins.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCounter() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }

    juce::AudioProcessor& processor;
    int begun = 0;
};

// Two slots with different settings and names, A active, B holding its own undo step.
void twoSlots (KRVNProcessor& p)
{
    p.setUserPresetName ("Alpha");
    set (p, "drive", 0.2f);
    p.selectCompareSlot (1);
    p.setUserPresetName ("Beta");
    // Gives B an undo entry of its own before its edits, so the two slots carry different
    // histories.
    p.undoHistory.pushUndoStep();
    set (p, "drive", 0.7f);
    set (p, "type", 1.0f);
    p.selectCompareSlot (0);
}
} // namespace

TEST (Compare, SelectingTheActiveSlotDoesNothing)
{
    KRVNProcessor p;
    twoSlots (p);
    const auto before = fingerprint (p);
    // Created after the setup, so only gestures caused by the repeated selection are counted.
    GestureCounter gestures (p);
    p.selectCompareSlot (0);
    EXPECT_EQ (fingerprint (p), before);
    EXPECT_EQ (gestures.begun, 0);
}

TEST (Compare, FirstSwitchToBCopiesAWithAnEmptyHistory)
{
    KRVNProcessor p;
    p.setUserPresetName ("Alpha");
    set (p, "drive", 0.2f);
    // A gets one undo step from drive 0.2 to 0.3, and the first switch to B must not carry it
    // over.
    p.undoHistory.pushUndoStep();
    set (p, "drive", 0.3f);
    const auto live = values (p);

    GestureCounter gestures (p);
    p.selectCompareSlot (1);
    EXPECT_EQ (values (p), live);
    EXPECT_EQ (p.getUserPresetName(), "Alpha");
    EXPECT_EQ (gestures.begun, 0);
    EXPECT_LT (p.undoHistory.findUndoTarget(), 0);

    p.selectCompareSlot (0);
    // ASSERT rather than EXPECT, so undo is never called with nothing to undo.
    ASSERT_GE (p.undoHistory.findUndoTarget(), 0) << "A's history comes back intact";
    p.undoHistory.undo();
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.2f);
}

TEST (Compare, SwitchingBackAndForthKeepsEachSlotExactly)
{
    KRVNProcessor p;
    twoSlots (p);
    const auto a = values (p);
    const auto undoA = p.undoHistory.undoStack.size();

    p.selectCompareSlot (1);
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.7f);
    EXPECT_FLOAT_EQ (get (p, "type"), 1.0f);
    EXPECT_EQ (p.getUserPresetName(), "Beta");
    const auto b = values (p);
    const auto undoB = p.undoHistory.undoStack.size();

    p.selectCompareSlot (0);
    EXPECT_EQ (values (p), a);
    EXPECT_EQ (p.getUserPresetName(), "Alpha");
    EXPECT_EQ (p.undoHistory.undoStack.size(), undoA) << "no step recorded by switching";

    p.selectCompareSlot (1);
    EXPECT_EQ (values (p), b);
    EXPECT_EQ (p.undoHistory.undoStack.size(), undoB);
}

TEST (Compare, CopyAToBWhileA)
{
    // B never filled: B becomes A, B's history gets no entry.
    {
        KRVNProcessor p;
        set (p, "drive", 0.9f);
        p.copyAToB();
        // otherSlot holds the parked B while A is active, and index 0 is drive, as set above.
        EXPECT_FLOAT_EQ (p.otherSlot.values[0], 0.9f);
        EXPECT_TRUE (p.otherSlotHistory.undo.empty());
        p.selectCompareSlot (1);
        EXPECT_FLOAT_EQ (get (p, "drive"), 0.9f);
        EXPECT_LT (p.undoHistory.findUndoTarget(), 0);
    }
    // B already equal to A: no entry, but B's redo stack is cleared.
    {
        KRVNProcessor p;
        p.copyAToB();
        // A made-up redo entry, so the second copy can show that B's redo stack is cleared even
        // when no undo entry is added.
        p.otherSlotHistory.redo.push_back (p.undoHistory.capture());
        p.copyAToB();
        EXPECT_TRUE (p.otherSlotHistory.undo.empty());
        EXPECT_TRUE (p.otherSlotHistory.redo.empty());
    }
    // B different: A's settings move into B and Undo in B brings B's own back.
    {
        KRVNProcessor p;
        twoSlots (p);
        const auto a = values (p);
        p.copyAToB();
        EXPECT_EQ (values (p), a) << "A does not change";
        p.selectCompareSlot (1);
        EXPECT_EQ (values (p), a);
        EXPECT_EQ (p.getUserPresetName(), "Alpha");
        p.undoHistory.undo();
        EXPECT_FLOAT_EQ (get (p, "drive"), 0.7f);
        EXPECT_EQ (p.getUserPresetName(), "Beta");
    }
}

TEST (Compare, CopyAToBWhileB)
{
    // B equal to A: nothing happens.
    {
        KRVNProcessor p;
        p.selectCompareSlot (1);
        const auto before = fingerprint (p);
        p.copyAToB();
        EXPECT_EQ (fingerprint (p), before);
    }
    // B different: one undo step, then A's settings; A untouched throughout.
    {
        KRVNProcessor p;
        twoSlots (p);
        const auto a = values (p);
        p.selectCompareSlot (1);
        const auto stepsBefore = p.undoHistory.undoStack.size();
        p.copyAToB();
        EXPECT_EQ (values (p), a);
        EXPECT_EQ (p.undoHistory.undoStack.size(), stepsBefore + 1);
        p.undoHistory.undo();
        EXPECT_FLOAT_EQ (get (p, "drive"), 0.7f);
        // After the undo B shows its own settings again, and A, now parked, still holds the values
        // taken before the copy.
        EXPECT_EQ (p.otherSlot.values, a);
    }
    // A restored state with B active and no stored A: nothing happens.
    {
        KRVNProcessor p;
        // A state whose COMPARE element marks B active but carries no OTHER slot, so there is no
        // stored A to copy.
        restore (p, wrap (document (R"(<PARAM id="drive" value="0.3"/><COMPARE active="B"/>)")));
        const auto before = fingerprint (p);
        p.copyAToB();
        EXPECT_EQ (fingerprint (p), before);
    }
}

TEST (Compare, ParkedUndoStackStaysWithinTheLimit)
{
    KRVNProcessor p;
    // The first copy fills an empty B without an entry. Each later copy pushes B's previous drive,
    // (i - 1) / 200, giving 139 entries from 0 to 138 / 200. With the oldest dropped first, a
    // front of 11 / 200 means 128 are kept.
    for (int i = 0; i < 140; ++i)
    {
        set (p, "drive", (float) i / 200.0f);
        p.copyAToB();
    }
    EXPECT_EQ ((int) p.otherSlotHistory.undo.size(), p.undoHistory.limit);
    EXPECT_FLOAT_EQ (p.otherSlotHistory.undo.front().values[0], 11.0f / 200.0f) << "the oldest entries go first";
}
