/*
 * Drives the editor's animation from a message-thread timer that runs at 30, 15 or 4 frames a
 * second and stops while hidden. Each tick takes the engine's input and output peaks and collects
 * them in peaks[] until the meters take them. From the output level and the mix it derives a
 * brightness that steps the sun and logo frames and the haze. Parameter changes from any thread
 * set an atomic flag that the tick turns into knob repaints. A tick also refreshes the A/B,
 * undo/redo and preset-name header.
 */
#include "editor/VeskEditor.h"

#include "editor/VeskEditorShared.h"

#include <cmath>

// The frame timer: meters, animated views and the header refresh.

using namespace vesk::editortext;

void VeskEditor::visibilityChanged() { updateFrameRate(); }
void VeskEditor::parentHierarchyChanged() { updateFrameRate(); }

void VeskEditor::updateFrameRate()
{
    if (! isShowing())
    {
        stopTimer();
        return;
    }

    const float physical = juce::Component::getApproximateScaleFactorForComponent (this)
                           * ((float) getWidth() / (float) designWidth);
    // 30 fps gives 33 ms, 15 fps gives 66 ms and idle gives 250 ms.
    const int rate = isIdle ? 4 : (physical > 1.5f ? 15 : 30);
    const int interval = 1000 / rate;
    // Restarting only on a changed interval keeps repeated calls from resetting a running timer's
    // countdown.
    if (getTimerInterval() < 1 || getTimerInterval() != interval)
        startTimer (interval);
}

void VeskEditor::parameterValueChanged (int, float)
{
    parametersChanged.exchange (true);
}

void VeskEditor::timerCallback()
{
    constexpr float quiet = 3.16e-4f;

    const double now = juce::Time::getMillisecondCounterHiRes();
    // The first tick assumes one 30 fps frame. After that, a stall is clamped to 0.25 s so the
    // motion doesn't jump.
    double dt = 1.0 / 30.0;
    if (lastTickMs > 0.0)
        dt = juce::jlimit (0.0, 0.25, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    for (int c = 0; c < 2; ++c)
    {
        // The exchange empties the engine's peak, so each audio peak is counted once. The max
        // keeps the highest peak seen since the meters last took one.
        peaks[c] = juce::jmax (peaks[c], processor.engine.inputPeak[c].exchange (0.0f));
        peaks[2 + c] = juce::jmax (peaks[2 + c], processor.engine.outputPeak[c].exchange (0.0f));
    }
    meterSeconds += dt;
    motionSeconds += dt;

    const float inPeak = juce::jmax (peaks[0], peaks[1]);
    const float outPeak = juce::jmax (peaks[2], peaks[3]);

    const int interval = getTimerInterval();
    // Only at 30 fps (33 ms) do ticks take turns between motion and meters, so each updates at 15
    // fps. At 66 or 250 ms both run every tick.
    const bool alternate = ! isIdle && interval >= 1 && interval <= 49;
    const bool turn = meterTurn;
    meterTurn = ! turn;

    if (! turn || ! alternate)
    {
        heldLevel = juce::jmax (heldLevel * (float) std::exp (-motionSeconds / 0.3), outPeak);
        const auto s = processor.getParameterSnapshot();
        const float m = s.bypass ? 0.0f : juce::jlimit (0.0f, 1.0f, s.mix);
        const float dB = heldLevel > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (heldLevel)) : -100.0f;
        // This maps -42 dB to 0 and -6 dB to 1. For example, -24 dB gives 18 / 36 = 0.5, which is
        // then scaled by mix. Bypass gives 0.
        const float a = juce::jlimit (0.0f, 1.0f, (dB + 42.0f) / 36.0f) * m;
        const float haze = (juce::jlimit (0.0f, 1.0f, s.drive) * 0.88f + 0.12f) * a;
        const float sun = a * 0.75f + 0.25f;

        phase = motionSeconds * 1.25 + phase;
        // Dropping the whole part keeps the phase's fraction precise once it grows large.
        if (phase > 1000000.0)
            phase -= std::floor (phase);
        hazeView.setLevel (haze, phase);

        // With a = 0.5, sun is 0.625, which gives frame 15 of 0..24. The logo gets frame 4 of
        // 0..8.
        const int f = juce::roundToInt (juce::jlimit (0.0f, 1.0f, sun) * 24.0f);
        if (f != sunView.frame)
        {
            sunView.frame = f;
            sunView.repaint();
        }
        const int g = juce::roundToInt (juce::jlimit (0.0f, 1.0f, a) * 8.0f);
        if (g != logoView.frame)
        {
            logoView.frame = g;
            logoView.repaint();
        }
        motionSeconds = 0.0;
    }

    if (turn || ! alternate)
    {
        inMeter.setLevels (peaks[0], peaks[1], meterSeconds);
        outMeter.setLevels (peaks[2], peaks[3], meterSeconds);
        for (auto& p : peaks)
            p = 0.0f;
        meterSeconds = 0.0;
    }

    if (outPeak > quiet || inPeak > quiet)
        idleSeconds = 0.0;
    else
        idleSeconds += dt;
    // Idle needs over a second without signal and a decayed held level; the change of state
    // switches the frame rate.
    const bool idle = idleSeconds > 1.0 && heldLevel < quiet;
    if (idle != isIdle)
    {
        isIdle = idle;
        updateFrameRate();
    }

    krvnkit::RoomKnob* const knobs[] = { driveKnob.get(), toneKnob.get(), bodyKnob.get(), cleanKnob.get(), mixKnob.get() };
    // The flag is cleared before the repaint, so a change that arrives meanwhile is seen on the
    // next tick.
    if (parametersChanged.exchange (false))
        for (auto* knob : knobs)
            knob->repaint();

    refreshHeader();

    const char* const knobIDs[] = { krvn::ids::drive, krvn::ids::tone, krvn::ids::body, krvn::ids::clean, krvn::ids::mix };
    const bool learning = learningParamID.isNotEmpty() && processor.midiLearn.state != MidiLearnManager::Assigned;
    for (int i = 0; i < 5; ++i)
    {
        const bool lit = learning && learningParamID == knobIDs[i];
        if (lit != knobs[i]->learnHighlight)
        {
            knobs[i]->learnHighlight = lit;
            knobs[i]->repaint();
        }
    }
}

void VeskEditor::refreshHeader()
{
    const bool slotB = processor.compareSlot.load() == 1;
    if (aKey.active != ! slotB || bKey.active != slotB)
    {
        aKey.active = ! slotB;
        bKey.active = slotB;
        aKey.repaint();
        bKey.repaint();
    }

    auto& history = processor.undoHistory;
    undoKey.setEnabled (history.findUndoTarget() >= 0);
    // Redo is offered only while the live state still matches the history's current entry.
    redoKey.setEnabled (! history.redoStack.empty() && history.capture() == history.current);

    // Program and name read together: a host may change programs on its own thread.
    const auto preset = processor.getCurrentPreset();
    const juce::String badge = preset.isUser() ? "USER" : "FACTORY";
    const auto name = preset.isUser() ? preset.userName : processor.getProgramName (preset.program);
    if (name != presetField.presetName || badge != presetField.badge)
    {
        presetField.presetName = name;
        presetField.badge = badge;
        presetField.repaint();
    }
}
