/*
 * Runs a stereo drive chain in sub-blocks: the input is gained and scaled by a loudness
 * normaliser, and each active voice filters it, drives it through Conditioner and Densify stages,
 * blends, tone-filters and optionally cabinet-filters it, with the voices summed by smoothed
 * weights into a wet row. The output pass undoes the normalisation, high-passes, level-matches the
 * wet signal to the dry one, mixes, limits, clamps and fades toward bypass. process cuts each host
 * buffer at multiples of subBlockSize counted by samplePosition, so voice switches and cab fades
 * start at the same positions whatever the host block size. prepare must run first; until it does,
 * reset and process return at once.
 */
#include "processor/DriveEngine.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Every effect's seed is derived from this id with the voice key and effect name, so changing it
// changes the random state of every stage.
constexpr const char* effectPluginId = "KirvaneEffect";

constexpr float silenceLevel = 0.00001f;
constexpr int cabGateHold = 4096;          // silent cab-input samples before the fade-out
constexpr float cabGateStep = 0.00390625f; // the fade-out takes 256 samples

constexpr double normaliserTargetLufs = -18.0;
constexpr double normaliserRangeDb = 18.0;
constexpr double levelMatchRangeDb = 15.0;
constexpr double stereoLoudnessOffset = 2.3193; // -0.691 + 10 log10 (2): mean of two channels to LUFS
// Floors mean squares before the logarithm, so silence reads as -120 dB plus the offset rather
// than minus infinity.
constexpr double readingFloor = 1.0e-12;

const float outputCeiling = std::pow (10.0f, -0.05f); // -1 dBFS

// +24 dBFS: above any real signal, and the output is clamped to -1 dBFS anyway. Bounded,
// nothing in the chain can overflow: a filter, stage or meter state that overflows once
// holds infinity or NaN for good.
constexpr float inputLimit = 16.0f;

using FilterType = juce::dsp::StateVariableTPTFilterType;

float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

float boundedInput (float x) noexcept
{
    // NaN and infinities become 0 rather than the limit.
    return std::isfinite (x) ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
}

// Starts a ramp from the current value to the target, over the given number of samples.
template <typename Smoother>
void rampOver (Smoother& smoother, float target, int steps)
{
    // The current value is read before reset and set back after it, so the ramp starts where the
    // smoother stood and reaches the target in exactly the given number of steps.
    const float now = smoother.getCurrentValue();
    smoother.reset (steps);
    smoother.setCurrentAndTargetValue (now);
    smoother.setTargetValue (target);
}

float levelGain (float decibels) noexcept
{
    // -100 dB and below mean silence: -6 dB gives about 0.501, -100 gives 0.
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

// A smoother's values for one sub-block; true when it holds one value throughout.
template <typename Smoother>
bool fillValues (Smoother& smoother, float* out, int length) noexcept
{
    // A smoother that is not ramping is not advanced; its target fills the row, and the true
    // result lets callers use a single value.
    if (! smoother.isSmoothing())
    {
        std::fill (out, out + length, smoother.getTargetValue());
        return true;
    }
    for (int i = 0; i < length; ++i)
        out[i] = smoother.getNextValue();
    return false;
}

void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    // Keeps the largest value since the peak was last set to 0.
    if (value > peak.load (std::memory_order_relaxed))
        peak.store (value, std::memory_order_relaxed);
}

double lerp (double a, double b, double d) noexcept
{
    return a + (b - a) * d;
}

float decibelsToGain (double decibels) noexcept
{
    return (float) std::pow (10.0, decibels / 20.0);
}

// The gain that moves a stereo mean square to the normaliser's target loudness.
float normaliserGain (double meanSquare) noexcept
{
    // A mean square of 0.01 reads -20 + 2.3193 = -17.68 LUFS, so the gain is -0.32 dB, about
    // 0.964; silence hits the floor and the +18 dB limit, a gain of about 7.94.
    const double loudness = 10.0 * std::log10 (std::max (meanSquare, readingFloor)) + stereoLoudnessOffset;
    return decibelsToGain (juce::jlimit (-normaliserRangeDb, normaliserRangeDb, normaliserTargetLufs - loudness));
}

void prepareFilter (krvn::dsp::StateVariableFilter& filter, FilterType type, const juce::dsp::ProcessSpec& spec, float resonance, float cutoff)
{
    filter.setType (type);
    filter.prepare (spec);
    filter.setResonance (resonance);
    filter.setCutoffFrequency (cutoff);
}
} // namespace

DriveEngine::DriveEngine()
{
    // Each voice keeps its index to find its constants, weight smoother and active flag.
    for (int v = 0; v < numVoices; ++v)
        voices[v].index = v;
}

DriveEngine::~DriveEngine() = default;

void DriveEngine::prepare (double newSampleRate, int, int newNumChannels, const ParameterSnapshot& snapshot)
{
    // A rate of 0 or less falls back to 48000; the channel count is held to 1 or 2.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numChannels = juce::jlimit (1, 2, newNumChannels);

    // Filters are prepared for two channels because voices and the output pass always process both
    // rows, a mono input filling both from channel 0.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) subBlockSize, 2 };
    const float limit = maxCutoff();
    const float toneCutoff = std::min (toneFrequency (snapshot.tone), limit);

    for (auto& voice : voices)
    {
        const auto& constants = voiceConstants[voice.index];
        // Keys differ by the voice's lowercase name and by stage suffix, so every stage of every
        // voice gets its own seed.
        const std::string key = "voice." + juce::String (constants.name).toLowerCase().toStdString();

        voice.conditioner = zevavorevi::tarnwick::createEffect ("Conditioner", { effectPluginId, key + ".drive" });
        voice.density = zevavorevi::tarnwick::createEffect ("Densify", { effectPluginId, key + ".body" });
        voice.cabs = zevavorevi::tarnwick::createEffect ("Cabinet", { effectPluginId, key + ".cab" });

        // createEffect returns empty for an unregistered name, so each stage is checked before use
        // here and during processing.
        for (auto* effect : { voice.conditioner.get(), voice.density.get(), voice.cabs.get() })
            if (effect != nullptr)
                effect->setSampleRate (sampleRate);

        prepareFilter (voice.highpass, FilterType::highpass, spec, filterQ, std::min (constants.highpassHz, limit));
        prepareFilter (voice.toneLowpass, FilterType::lowpass, spec, filterQ, toneCutoff);

        voice.crossover.prepare (spec);
        voice.crossover.setCutoffFrequency (std::min (crossoverHz, limit));

        for (int k = 0; k < 2; ++k)
            prepareFilter (voice.cabLowpass[k], FilterType::lowpass, spec, cabLowpassQ[k], std::min (cabLowpassHz, limit));
    }

    // Fixed parameters are set once the effects exist; the reset at the end sets them again.
    configureEffects();

    for (int k = 0; k < 4; ++k)
        prepareFilter (outputHighpass[k], FilterType::highpass, spec, outputHighpassQ[k], std::min (outputHighpassHz, limit));

    normMeter.prepare (sampleRate);
    // The match meter's window is set before its prepare call.
    matchMeter.window = 10.0;
    matchMeter.prepare (sampleRate);

    limiter.prepare (sampleRate);
    limiter.setThreshold (-1.5f);
    limiter.setRatio (1000.0f);
    limiter.setAttack (0.001f);
    limiter.setRelease (60.0f);

    for (auto* smoother : { &inputGain, &outputGain, &mixAmount, &wetAmount, &cleanAmount })
        smoother->reset (sampleRate, 0.02);
    toneHz.reset (sampleRate, 0.02);
    driveAmount.reset (sampleRate, 0.06);
    bodyAmount.reset (sampleRate, 0.06);
    cabFade.reset (sampleRate, 0.03);
    for (auto& weight : voiceWeight)
        weight.reset (sampleRate, 0.03);
    normGain.reset (sampleRate, 0.25);
    levelMatchGain.reset (sampleRate, 1.0);

    // prepared must be true first, or reset returns without doing anything.
    prepared = true;
    reset();
}

void DriveEngine::configureEffects()
{
    for (auto& voice : voices)
    {
        if (auto* density = voice.density.get())
        {
            // Density 0.4 gives d = 0.4 × 5 − 1 = 1 in Densify: one sine stage, fully blended,
            // with no highpass, unity output and fully wet.
            density->setParameter (0, 0.4f); // Density
            density->setParameter (1, 0.0f); // Highpass
            density->setParameter (2, 1.0f); // Output
            density->setParameter (3, 1.0f); // Dry/Wet
        }

        if (auto* cabinet = voice.cabs.get())
        {
            // (speaker + 0.5) / 6 is the middle of the speaker's sixth of 0..1: speaker 2 gives
            // 2.5 / 6 ≈ 0.417.
            cabinet->setParameter (0, ((float) voiceConstants[voice.index].cabinetSpeaker + 0.5f) / 6.0f);
            for (int p = 0; p < 5; ++p)
                cabinet->setParameter (p + 1, cabinetSettings[p]);
        }
    }
}

void DriveEngine::reset()
{
    if (! prepared)
        return;

    for (auto& voice : voices)
    {
        // Each effect's reset rebuilds it from its seed's first random state, keeping its
        // parameters; configureEffects below sets the fixed values again.
        for (auto* effect : { voice.conditioner.get(), voice.density.get(), voice.cabs.get() })
            if (effect != nullptr)
                effect->reset();

        voice.highpass.reset();
        voice.toneLowpass.reset();
        voice.crossover.reset();
        for (auto& filter : voice.cabLowpass)
            filter.reset();

        // The cab gate starts closed and opens on the first sound.
        voice.silentSamples = cabGateHold;
        voice.cabGain = 0.0f;
    }

    configureEffects();

    for (auto& filter : outputHighpass)
        filter.reset();
    normMeter.reset();
    matchMeter.reset();
    limiter.reset();

    samplePosition = 0;
    // All voices read as inactive, so the next boundary clears the filters of whichever voice
    // becomes active.
    std::fill (std::begin (voiceActive), std::end (voiceActive), false);
    cabActive = matchInit = normInit = false;

    for (auto& peak : inputPeak)
        peak.store (0.0f);
    for (auto& peak : outputPeak)
        peak.store (0.0f);

    // The next process call jumps every smoother to its target instead of ramping from stale
    // values.
    snapNext = true;
}

void DriveEngine::process (juce::AudioBuffer<float>& buffer, const ParameterSnapshot& snapshot)
{
    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || buffer.getNumChannels() <= 0 || ! prepared)
        return;

    const int n = std::min (buffer.getNumChannels(), numChannels);

    // Out-of-range type indices select the nearest voice.
    const int newType = juce::jlimit (0, numVoices - 1, snapshot.type);
    const float newInput = levelGain (snapshot.inputDb);
    const float newOutput = levelGain (snapshot.outputDb);
    const float newMix = juce::jlimit (0.0f, 1.0f, snapshot.mix);
    const float newDrive = juce::jlimit (0.0f, 1.0f, snapshot.drive);
    const float newBody = juce::jlimit (0.0f, 1.0f, snapshot.body);
    const float newClean = juce::jlimit (0.0f, 1.0f, snapshot.clean);
    const float newTone = std::min (toneFrequency (snapshot.tone), maxCutoff());
    const float newWet = snapshot.bypass ? 0.0f : 1.0f;

    // After a reset, every smoother starts at its target, with the selected voice at full weight,
    // the normaliser and level match at unity and each tone lowpass at the new cutoff.
    if (snapNext)
    {
        inputGain.setCurrentAndTargetValue (newInput);
        outputGain.setCurrentAndTargetValue (newOutput);
        mixAmount.setCurrentAndTargetValue (newMix);
        driveAmount.setCurrentAndTargetValue (newDrive);
        bodyAmount.setCurrentAndTargetValue (newBody);
        cleanAmount.setCurrentAndTargetValue (newClean);
        toneHz.setCurrentAndTargetValue (newTone);
        cabFade.setCurrentAndTargetValue (snapshot.cab ? 1.0f : 0.0f);
        normGain.setCurrentAndTargetValue (1.0f);
        levelMatchGain.setCurrentAndTargetValue (1.0f);
        for (int v = 0; v < numVoices; ++v)
            voiceWeight[v].setCurrentAndTargetValue (v == newType ? 1.0f : 0.0f);
        wetAmount.setCurrentAndTargetValue (newWet);
        for (auto& voice : voices)
            voice.toneLowpass.setCutoffFrequency (newTone);
        snapNext = false;
    }

    inputGain.setTargetValue (newInput);
    outputGain.setTargetValue (newOutput);
    mixAmount.setTargetValue (newMix);
    driveAmount.setTargetValue (newDrive);
    bodyAmount.setTargetValue (newBody);
    cleanAmount.setTargetValue (newClean);
    toneHz.setTargetValue (newTone);
    // Voice and cab changes are only stored here; startBoundary applies them at the next sub-block
    // boundary.
    type = newType;
    cab = snapshot.cab;
    wetAmount.setTargetValue (newWet);

    for (int ch = 0; ch < n; ++ch)
    {
        const float* input = buffer.getReadPointer (ch);
        float peak = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (finiteOrZero (input[i])));
        raisePeak (inputPeak[ch], peak);
    }

    for (int pos = 0; pos < numSamples;)
    {
        // If samplePosition is 5 past a multiple of subBlockSize, the first sub-block is
        // subBlockSize − 5 samples long, or the rest of the buffer if that is shorter, and later
        // ones start on multiples.
        const int untilBoundary = subBlockSize - (int) (samplePosition % subBlockSize);
        const int length = std::min (numSamples - pos, untilBoundary);
        renderSubBlock (buffer, pos, length, n);
        pos += length;
    }

    for (int ch = 0; ch < n; ++ch)
        raisePeak (outputPeak[ch], buffer.getMagnitude (ch, 0, numSamples));
}

void DriveEngine::startBoundary()
{
    for (auto& voice : voices)
    {
        const int v = voice.index;
        voiceWeight[v].setTargetValue (v == type ? 1.0f : 0.0f);
        // A voice counts as active while it fades out too, until both its current weight and its
        // target are 0.
        const bool active = voiceWeight[v].getCurrentValue() > 0.0f || voiceWeight[v].getTargetValue() > 0.0f;

        if (active && ! voiceActive[v])
        {
            // A voice comes back with clean filters; its cab lowpass and effects keep their state.
            voice.highpass.reset();
            voice.toneLowpass.reset();
            voice.crossover.reset();
            voice.toneLowpass.setCutoffFrequency (toneHz.getCurrentValue());
        }

        voiceActive[v] = active;
    }

    cabFade.setTargetValue (cab ? 1.0f : 0.0f);
    // The cab stage stays active through its fade-out in the same way.
    cabActive = cabFade.getCurrentValue() > 0.0f || cabFade.getTargetValue() > 0.0f;
}

void DriveEngine::flushFilterStates() noexcept
{
    for (auto& voice : voices)
    {
        voice.highpass.snapToZero();
        voice.toneLowpass.snapToZero();
        voice.crossover.snapToZero();
        for (auto& filter : voice.cabLowpass)
            filter.snapToZero();
    }

    for (auto& filter : outputHighpass)
        filter.snapToZero();
}

KIRVANE_PER_CPU void DriveEngine::renderSubBlock (juce::AudioBuffer<float>& buffer, int start, int length, int n)
{
    if (samplePosition % subBlockSize == 0)
        startBoundary();
    // Runs only when a sub-block starts on a multiple of 256.
    if (samplePosition % 256 == 0)
        flushFilterStates();

    // With one channel, both rows read channel 0, so the voices always get a stereo pair.
    const float* input[2] = { buffer.getReadPointer (0) + start, buffer.getReadPointer (n - 1) + start };
    float* dry[2] = { scratch[dryRow], scratch[dryRow + 1] };
    float* normalised[2] = { scratch[normalisedRow], scratch[normalisedRow + 1] };

    Controls controls;
    // A ramp that has run out stays at its target: those hold one value for the sub-block.
    controls.toneMoving = toneHz.isSmoothing();
    float inputValues[subBlockSize];
    fillValues (inputGain, inputValues, length);
    // The rows are filled up front, so a normaliser reading made during this sub-block only takes
    // effect from the next one.
    controls.normSteady = fillValues (normGain, controls.norm, length);
    controls.driveSteady = fillValues (driveAmount, controls.drive, length);
    fillValues (bodyAmount, controls.body, length);
    fillValues (cleanAmount, controls.clean, length);
    fillValues (toneHz, controls.tone, length);
    fillValues (cabFade, controls.cab, length);
    for (int v = 0; v < numVoices; ++v)
        fillValues (voiceWeight[v], controls.weight[v], length);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            dry[c][i] = boundedInput (input[c][i]) * inputValues[i];
            // Voices see the normalised signal; dry keeps the unnormalised one for metering, the
            // mix and the level match.
            normalised[c][i] = controls.norm[i] * dry[c][i];
        }

    // Active voices add into these rows, so they start at zero; with no active voice the wet
    // signal is silence.
    std::fill (scratch[wetSumRow], scratch[wetSumRow] + length, 0.0f);
    std::fill (scratch[wetSumRow + 1], scratch[wetSumRow + 1] + length, 0.0f);

    for (auto& voice : voices)
        if (voiceActive[voice.index])
            renderVoice (voice, controls, length);

    // Output pass: undo the normalisation, high-pass, level match, mix, output level,
    // limiter, clamp and the bypass fade, then meter the block. Each filter runs over
    // the whole sub-block; only what reads the meters goes sample by sample.
    const float* wetSum[2] = { scratch[wetSumRow], scratch[wetSumRow + 1] };
    float* output[2] = { buffer.getWritePointer (0) + start, n > 1 ? buffer.getWritePointer (1) + start : nullptr };
    float wet[2][subBlockSize];

    if (controls.normSteady)
    {
        // Dividing by the same norm value that scaled the input returns the wet sum to the input's
        // level.
        const float undoNorm = 1.0f / controls.norm[0];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                wet[c][i] = wetSum[c][i] * undoNorm;
    }
    else
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                wet[c][i] = wetSum[c][i] * (1.0f / controls.norm[i]);
    }

    // Each channel passes through the four high-pass sections in turn.
    for (int c = 0; c < 2; ++c)
        for (auto& section : outputHighpass)
            section.process (c, wet[c], wet[c], length);

    // Both meters weigh the same pairs from the same reset, so one set of filters serves both.
    const float* meterDry[2] = { dry[0], n == 2 ? dry[1] : dry[0] };
    const float* meterWet[2] = { wet[0], n == 2 ? wet[1] : wet[0] };
    double dryMeanSquare[subBlockSize], wetMeanSquare[subBlockSize];
    normMeter.weighting[0].meanSquares (meterDry[0], meterDry[1], dryMeanSquare, length);
    normMeter.weighting[1].meanSquares (meterWet[0], meterWet[1], wetMeanSquare, length);

    for (int i = 0; i < length; ++i)
    {
        // A completed reading updates the gain ramp before this sample's level-match gain is
        // taken, so it applies at once.
        if (matchMeter.accumulate (dryMeanSquare[i], wetMeanSquare[i]))
            readLevelMatch();
        if (normMeter.accumulate (dryMeanSquare[i], wetMeanSquare[i]))
            readNormaliser();

        const float gm = levelMatchGain.getNextValue();
        const float mx = mixAmount.getNextValue();
        const float go = outputGain.getNextValue();
        const float w = wetAmount.getNextValue();

        for (int c = 0; c < n; ++c)
        {
            // mx 0 gives dry × go, mx 1 gives gm × wet × go, and values between mix in a straight
            // line.
            float y = ((gm * wet[c][i] - dry[c][i]) * mx + dry[c][i]) * go;
            y = finiteOrZero (y);
            y = limiter.processSample (c, y);
            y = juce::jlimit (-outputCeiling, outputCeiling, y);

            // input[c] is still the untouched sample: every index is read before it is written.
            const float x0 = finiteOrZero (input[c][i]);
            // w 1 passes the processed sample and w 0 the input as it came, non-finite samples as
            // 0 and without bounding or input gain; values between cross-fade.
            output[c][i] = w >= 1.0f ? y : (w <= 0.0f ? x0 : x0 + (y - x0) * w);
        }
    }

    samplePosition += length;
}

KIRVANE_PER_CPU void DriveEngine::renderVoice (Voice& voice, const Controls& controls, int length)
{
    const auto& constants = voiceConstants[voice.index];

    float preGain[subBlockSize], stageTwoGain[subBlockSize], makeup[subBlockSize];

    for (int i = 0; i < length; ++i)
    {
        // Gains are computed at the first sample and again only where drive differs from the
        // previous sample.
        if (i > 0 && (controls.driveSteady || controls.drive[i] == controls.drive[i - 1]))
        {
            preGain[i] = preGain[i - 1];
            stageTwoGain[i] = stageTwoGain[i - 1];
            makeup[i] = makeup[i - 1];
            continue;
        }

        const double d = (double) juce::jlimit (0.0f, 1.0f, controls.drive[i]);
        preGain[i] = decibelsToGain (lerp (constants.preGainDb[0], constants.preGainDb[1], d));
        stageTwoGain[i] = decibelsToGain (lerp (constants.stageTwoDb[0], constants.stageTwoDb[1], d));

        // Makeup is piecewise linear in drive over breakpoints 0..4: the first breakpoint at or
        // above d ends the segment, so d halfway between breakpoints 1 and 2 gives the mean of
        // makeupDb[1] and makeupDb[2], and d above the last breakpoint gives makeupDb[4].
        double m = constants.makeupDb[4];
        for (int k = 1; k < 5; ++k)
        {
            if ((double) makeupBreakpoints[k] >= d)
            {
                const double lower = makeupBreakpoints[k - 1];
                const double t = (d - lower) / ((double) makeupBreakpoints[k] - lower);
                m = lerp (constants.makeupDb[k - 1], constants.makeupDb[k], t);
                break;
            }
        }
        makeup[i] = decibelsToGain (m);
    }

    const float* normalised[2] = { scratch[normalisedRow], scratch[normalisedRow + 1] };
    float* filtered[2] = { scratch[filteredRow], scratch[filteredRow + 1] };
    float* lowBand[2] = { scratch[lowBandRow], scratch[lowBandRow + 1] };
    float* stageOne[2] = { scratch[stageOneRow], scratch[stageOneRow + 1] };
    float* stageTwo[2] = { scratch[stageTwoRow], scratch[stageTwoRow + 1] };
    float* voiceOut[2] = { scratch[voiceOutRow], scratch[voiceOutRow + 1] };

    for (int c = 0; c < 2; ++c)
    {
        // Split voices pass the low band around both stages and add it back after the blend; the
        // others high-pass the whole signal.
        if (constants.splitsBands)
            voice.crossover.process (c, normalised[c], lowBand[c], filtered[c], length);
        else
            voice.highpass.process (c, normalised[c], filtered[c], length);

        for (int i = 0; i < length; ++i)
            stageOne[c][i] = preGain[i] * filtered[c][i];
    }

    // The Conditioner works in place on the pre-gained signal; dividing by preGain next brings its
    // output back to the filtered level.
    if (voice.conditioner != nullptr)
        voice.conditioner->processFloat (stageOne, stageOne, length);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < length; ++i)
        {
            const float a = stageOne[c][i] / preGain[i];
            stageOne[c][i] = a;
            stageTwo[c][i] = stageTwoGain[i] * a;
        }
    }

    if (voice.density != nullptr)
        voice.density->processFloat (stageTwo, stageTwo, length);

    // The blend of the stages, then the tone lowpass (sample by sample while its cutoff moves).
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < length; ++i)
        {
            const float undoStageTwo = 1.0f / stageTwoGain[i];
            const float cleanShare = controls.clean[i] * 0.5f;
            const float a = stageOne[c][i];
            // body 0 keeps the Conditioner output; body 1 takes the Densify output with its
            // stage-two gain undone.
            float y = (stageTwo[c][i] * undoStageTwo - a) * controls.body[i] + a;
            y = y * makeup[i];
            // clean blends toward the filtered input by at most half: clean 1 gives an even mix.
            y = y + (filtered[c][i] - y) * cleanShare;
            if (constants.splitsBands)
                y = y + lowBand[c][i];
            voiceOut[c][i] = y;
        }
    }

    // While the tone ramps, the cutoff is set for each sample and both channels are filtered
    // sample by sample; otherwise whole rows are filtered at the held cutoff.
    if (controls.toneMoving)
    {
        for (int i = 0; i < length; ++i)
        {
            voice.toneLowpass.setCutoffFrequency (controls.tone[i]);
            for (int c = 0; c < 2; ++c)
                voiceOut[c][i] = voice.toneLowpass.processSample (c, voiceOut[c][i]);
        }
    }
    else
    {
        for (int c = 0; c < 2; ++c)
            voice.toneLowpass.process (c, voiceOut[c], voiceOut[c], length);
    }

    // runCabStage writes the cabinet output into the stageOne rows, so below, trim × stageOne is
    // the cab signal; with the cab inactive, f is 0 and those rows are not read.
    if (cabActive)
        runCabStage (voice, length);

    const float trim = decibelsToGain (constants.cabTrimDb);
    const float* weight = controls.weight[voice.index];
    float* wetSum[2] = { scratch[wetSumRow], scratch[wetSumRow + 1] };

    for (int i = 0; i < length; ++i)
    {
        // Samples whose weight is 0 or NaN are skipped, so the voice adds nothing there.
        if (! (weight[i] > 0.0f))
            continue;

        const float f = cabActive ? controls.cab[i] : 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            float y = voiceOut[c][i];
            // f fades from the voice output toward the trimmed cabinet output.
            if (f > 0.0f)
                y = y + (trim * stageOne[c][i] - y) * f;
            wetSum[c][i] += y * weight[i];
        }
    }
}

KIRVANE_PER_CPU void DriveEngine::runCabStage (Voice& voice, int length)
{
    const float* voiceOut[2] = { scratch[voiceOutRow], scratch[voiceOutRow + 1] };
    float* cabinet[2] = { scratch[stageOneRow], scratch[stageOneRow + 1] };

    // The voice output is left unchanged because the gate reads it as the cab's input.
    for (int c = 0; c < 2; ++c)
        std::copy (voiceOut[c], voiceOut[c] + length, cabinet[c]);

    if (voice.cabs != nullptr)
        voice.cabs->processFloat (cabinet, cabinet, length);

    // The gate follows the cab's input; its gain is the same for both channels.
    float gateGain[subBlockSize];
    int silent = voice.silentSamples;
    float gain = voice.cabGain;
    for (int i = 0; i < length; ++i)
    {
        const float m = std::max (std::abs (voiceOut[0][i]), std::abs (voiceOut[1][i]));

        // Saturates at the hold length, so endless silence cannot overflow the count.
        silent = m < silenceLevel ? std::min (silent + 1, cabGateHold) : 0;
        // After cabGateHold silent samples, the gain falls by cabGateStep per sample, from 1 to 0
        // in 256 samples, and stays there.
        gain = silent < cabGateHold ? 1.0f : std::max (0.0f, gain - cabGateStep);
        gateGain[i] = gain;
    }
    voice.silentSamples = silent;
    voice.cabGain = gain;

    for (int c = 0; c < 2; ++c)
    {
        // The gate gain is applied after both lowpass sections, so their state keeps running while
        // the output is muted.
        voice.cabLowpass[0].process (c, cabinet[c], cabinet[c], length);
        voice.cabLowpass[1].process (c, cabinet[c], cabinet[c], length);
        for (int i = 0; i < length; ++i)
            cabinet[c][i] = cabinet[c][i] * gateGain[i];
    }
}

void DriveEngine::readLevelMatch()
{
    const auto& meter = matchMeter;
    // A reading needs both spans and a positive wet average; otherwise the gain is left as it is.
    if (! (meter.dryLongSpan > 0.0 && meter.longAverage[1] > 0.0 && meter.wetLongSpan > 0.0))
        return;

    const double ratio = std::max (meter.longAverage[0], readingFloor) / std::max (meter.longAverage[1], readingFloor);
    // The mean-square ratio in dB sets an amplitude gain: a dry mean square 4 times the wet gives
    // 6.02 dB, a gain of about 2, bringing the wet level up to the dry; the result is held to ±15
    // dB.
    const float gain = decibelsToGain (juce::jlimit (-levelMatchRangeDb, levelMatchRangeDb, 10.0 * std::log10 (ratio)));

    // The first reading ramps over one meter block rather than jumping, which would click;
    // the next reading finds that ramp done and goes back to the one-second ramps.
    if (! matchInit)
    {
        matchInit = true;
        rampOver (levelMatchGain, gain, LoudnessMeter::blockLength);
    }
    else
    {
        if (! levelMatchGain.isSmoothing())
            levelMatchGain.reset (sampleRate, 1.0);
        levelMatchGain.setTargetValue (gain);
    }
}

void DriveEngine::readNormaliser()
{
    const auto& meter = normMeter;

    // Only the dry average drives the normaliser, so what the stages do to the level does not feed
    // back into the voices' input.
    if (meter.dryLongSpan > 0.0 && meter.longAverage[0] > 0.0)
    {
        const float gain = normaliserGain (meter.longAverage[0]);
        // As with the level match, no reading jumps: the first ramps over one block.
        if (! normInit)
        {
            normInit = true;
            rampOver (normGain, gain, LoudnessMeter::blockLength);
        }
        else
        {
            if (! normGain.isSmoothing())
                normGain.reset (sampleRate, 0.25);
            normGain.setTargetValue (gain);
        }
    }
    else if (meter.dryShortSpan > 0.0 && meter.shortAverage[0] > 0.0)
    {
        // Until a long-term reading exists, follow the short-term loudness block by block,
        // each step ramped over the next block: a jump in the drive level clicks.
        rampOver (normGain, normaliserGain (meter.shortAverage[0]), LoudnessMeter::blockLength);
    }
}
