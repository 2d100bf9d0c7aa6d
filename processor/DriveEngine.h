#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "effects/base/PerCpu.h"
#include "effects/host/Effect.h"
#include "processor/EngineFilters.h"
#include "processor/LoudnessMeter.h"
#include "processor/Parameters.h"

// The fixed settings of one voicing. Gains in dB; makeup at DRIVE 0, 0.25, 0.5, 0.75, 1.
struct VoiceConstants
{
    const char* name;
    double preGainDb[2];  // at DRIVE 0 and 1
    double stageTwoDb[2]; // at DRIVE 0 and 1
    float highpassHz;
    int cabinetSpeaker;
    double cabTrimDb;
    double makeupDb[5];
    bool splitsBands; // OPEN: a 200 Hz crossover instead of the input high-pass
};

inline constexpr VoiceConstants voiceConstants[3] = {
    { "MID", { -15.0, 12.0 }, { 0.0, 32.0 }, 120.0f, 1, 12.04, { -6.24, -4.49, -0.94, 3.59, 8.66 }, false },
    { "OPEN", { -15.0, 12.0 }, { 0.0, 30.0 }, 40.0f, 3, 12.49, { -6.29, -4.76, -1.64, 1.72, 6.17 }, true },
    { "BOOST", { -18.0, 6.0 }, { -3.0, 18.0 }, 220.0f, 0, 11.75, { -6.54, -6.04, -4.21, -1.52, 1.53 }, false },
};

// The pedal's DSP: three voices cross-faded by TYPE, each a filter chain around the
// Conditioner, Densify and Cabinet stages, then the output high-pass, loudness-based
// level matching, MIX, output level, limiter and the bypass fade. Works in sub-blocks
// of at most 64 samples that end on multiples of 64 of the running sample count.
class DriveEngine
{
public:
    static constexpr int subBlockSize = 64;
    static constexpr int numVoices = 3;
    static constexpr float makeupBreakpoints[5] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    static constexpr float cabinetSettings[5] = { 0.66f, 0.33f, 0.66f, 0.33f, 0.5f }; // Cabinet parameters 1..5
    static constexpr float cabLowpassQ[2] = { 0.5411961f, 1.3065629f };
    static constexpr float outputHighpassQ[4] = { 0.5097956f, 0.6013449f, 0.8999762f, 2.5629156f };
    static constexpr float filterQ = 0.70710677f;
    static constexpr float crossoverHz = 200.0f;
    static constexpr float cabLowpassHz = 10000.0f;
    static constexpr float outputHighpassHz = 30.0f;
    static constexpr double maxCutoffRatio = 0.45;

    DriveEngine();
    ~DriveEngine();

    void prepare (double newSampleRate, int maximumBlockSize, int newNumChannels, const ParameterSnapshot& snapshot);
    void process (juce::AudioBuffer<float>& buffer, const ParameterSnapshot& snapshot);
    void reset();
    void configureEffects();

    // Raised by the audio thread, exchanged with 0 by the editor.
    std::atomic<float> inputPeak[2] {};
    std::atomic<float> outputPeak[2] {};

private:
    friend struct DriveEngineTestAccess;

    using Effect = zevavorevi::tarnwick::Effect;
    using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using MultiplicativeSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    struct Voice
    {
        int index = 0;
        krvn::dsp::StateVariableFilter highpass;
        krvn::dsp::StateVariableFilter toneLowpass;
        krvn::dsp::Crossover crossover;
        krvn::dsp::StateVariableFilter cabLowpass[2];
        int silentSamples = 0;
        float cabGain = 1.0f;
        std::unique_ptr<Effect> conditioner;
        std::unique_ptr<Effect> density;
        std::unique_ptr<Effect> cabs;
    };

    // Scratch rows of one sub-block, left then right.
    enum Row
    {
        dryRow = 0,
        normalisedRow = 2,
        filteredRow = 4,
        lowBandRow = 6,
        stageOneRow = 8,
        stageTwoRow = 10,
        voiceOutRow = 12,
        wetSumRow = 14,
        numRows = 16
    };

    // Per-sample values of the smoothed controls for one sub-block.
    struct Controls
    {
        float norm[subBlockSize];
        float drive[subBlockSize];
        float body[subBlockSize];
        float clean[subBlockSize];
        float tone[subBlockSize];
        float cab[subBlockSize];
        float weight[numVoices][subBlockSize];
        bool toneMoving;
        bool normSteady;
        bool driveSteady;
    };

    KIRVANE_PER_CPU void renderSubBlock (juce::AudioBuffer<float>& buffer, int start, int length, int n);
    void startBoundary();
    void flushFilterStates() noexcept;
    KIRVANE_PER_CPU void renderVoice (Voice& voice, const Controls& controls, int length);
    KIRVANE_PER_CPU void runCabStage (Voice& voice, int length);
    void readLevelMatch();
    void readNormaliser();
    float maxCutoff() const noexcept { return (float) (maxCutoffRatio * sampleRate); }

    double sampleRate = 48000.0;
    int numChannels = 2;
    bool snapNext = true;
    bool prepared = false;
    std::int64_t samplePosition = 0;
    Voice voices[numVoices];
    krvn::dsp::StateVariableFilter outputHighpass[4];
    LoudnessMeter normMeter;
    LoudnessMeter matchMeter;
    krvn::dsp::Compressor limiter;
    LinearSmoother inputGain, outputGain, mixAmount, wetAmount, driveAmount, bodyAmount, cleanAmount, cabFade;
    LinearSmoother levelMatchGain { 1.0f };
    // A multiplicative ramp cannot start from 0; the first block snaps it to the real cutoff.
    MultiplicativeSmoother toneHz;
    MultiplicativeSmoother normGain { 1.0f };
    LinearSmoother voiceWeight[numVoices];
    int type = 0;
    bool cab = false;
    bool cabActive = false;
    bool voiceActive[numVoices] {};
    bool matchInit = false;
    bool normInit = false;
    float scratch[numRows][subBlockSize] {};

    JUCE_DECLARE_NON_COPYABLE (DriveEngine)
};
