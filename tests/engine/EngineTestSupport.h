#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "processor/DriveEngine.h"

// Read access to the engine's running state, for the tests only.
struct DriveEngineTestAccess
{
    static std::int64_t samplePosition (const DriveEngine& e) { return e.samplePosition; }
    static int numChannels (const DriveEngine& e) { return e.numChannels; }
    static double sampleRate (const DriveEngine& e) { return e.sampleRate; }
    static bool voiceActive (const DriveEngine& e, int v) { return e.voiceActive[v]; }
    static bool cabActive (const DriveEngine& e) { return e.cabActive; }
    static float voiceWeight (const DriveEngine& e, int v) { return e.voiceWeight[v].getCurrentValue(); }
    static float toneHz (const DriveEngine& e) { return e.toneHz.getCurrentValue(); }
    static float toneCutoff (const DriveEngine& e, int v) { return e.voices[v].toneLowpass.getCutoffFrequency(); }
    static float cabLowpassCutoff (const DriveEngine& e, int v, int k) { return e.voices[v].cabLowpass[k].getCutoffFrequency(); }
    static float cabGain (const DriveEngine& e, int v) { return e.voices[v].cabGain; }
    static int silentSamples (const DriveEngine& e, int v) { return e.voices[v].silentSamples; }
    static float normGain (const DriveEngine& e) { return e.normGain.getCurrentValue(); }
    static bool normRamping (const DriveEngine& e) { return e.normGain.isSmoothing(); }
    static float levelMatchGain (const DriveEngine& e) { return e.levelMatchGain.getCurrentValue(); }
    static float levelMatchTarget (const DriveEngine& e) { return e.levelMatchGain.getTargetValue(); }
    static bool levelMatchRamping (const DriveEngine& e) { return e.levelMatchGain.isSmoothing(); }
    static bool normInit (const DriveEngine& e) { return e.normInit; }
    static bool matchInit (const DriveEngine& e) { return e.matchInit; }
    static bool driveRamping (const DriveEngine& e) { return e.driveAmount.isSmoothing(); }
    static float drive (const DriveEngine& e) { return e.driveAmount.getCurrentValue(); }
    static const LoudnessMeter& normMeter (const DriveEngine& e) { return e.normMeter; }
    static const LoudnessMeter& matchMeter (const DriveEngine& e) { return e.matchMeter; }
    // Largest |voiceOut| of the last rendered sample: the cab stage's input.
    static float lastCabInput (const DriveEngine& e, int lastIndex)
    {
        return std::max (std::abs (e.scratch[DriveEngine::voiceOutRow][lastIndex]), std::abs (e.scratch[DriveEngine::voiceOutRow + 1][lastIndex]));
    }
    static const zevavorevi::tarnwick::Effect* effect (const DriveEngine& e, int v, int stage)
    {
        const auto& voice = e.voices[v];
        return stage == 0 ? voice.conditioner.get() : (stage == 1 ? voice.density.get() : voice.cabs.get());
    }
};

namespace enginetest
{
constexpr double rate = 48000.0;

// The engine's output ceiling: -1 dBFS.
constexpr float ceiling = 0.8912509f;

// A stereo buffer with the same signal in every channel.
juce::AudioBuffer<float> stereo (const std::vector<float>& signal, int channels = 2);

std::vector<float> sine (double frequency, float amplitude, int numSamples, double sampleRate = rate);

// Pink-ish noise: white noise through a three-pole 1/f approximation, fixed seed.
std::vector<float> pinkNoise (float rmsTarget, int numSamples, std::uint32_t seed = 1);

// A short plucked-guitar phrase (string model), stereo, peaks near 0.5.
juce::AudioBuffer<float> pluckedPhrase (int numSamples, double sampleRate = rate);

// Runs the buffer through the engine in host blocks of the given size.
void processInBlocks (DriveEngine& engine, juce::AudioBuffer<float>& buffer, const ParameterSnapshot& s, int blockSize);

// The K-weighted integrated loudness of a stereo buffer, by libebur128.
double referenceLoudness (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate = rate);

// The loudness, by libebur128, of the last `windowMs` milliseconds of the buffer's first
// `numSamples` samples (what its momentary meter reads over that window).
double referenceWindowLoudness (const juce::AudioBuffer<float>& buffer, int numSamples, unsigned long windowMs,
                                double sampleRate = rate);

// Loudness from a meter's long-term stereo mean square.
inline double lufs (double meanSquare) { return 10.0 * std::log10 (meanSquare) + 2.3193; }

// Stand-in effect stages that pass audio through (optionally scaled) and log each call.
struct ProbeCall
{
    int instance;          // creation order: voice * 3 + stage
    std::int64_t position; // the engine's running sample count at the call
    int numFrames;
};

class ProbeEffects
{
public:
    // Registers the probes under the three stage names; `engine` is read for positions.
    explicit ProbeEffects (const DriveEngine& engine, float conditionerScale = 1.0f);
    // Puts the built-in stages back.
    ~ProbeEffects();

    std::vector<ProbeCall> calls;
    // Calls of one instance (voice 0..2, stage 0 Conditioner, 1 Densify, 2 Cabinet).
    std::vector<ProbeCall> callsOf (int voice, int stage) const;
};
} // namespace enginetest
