// Cost of the whole drive engine per stereo frame in 512-sample host blocks (48 kHz
// unless a rate is given): each voice with the cab off and on, a running type
// cross-fade, MID with the cab at 48, 96 and 192 kHz, and the engine's own share (its
// filters, meters, level match and limiter around pass-through stages).
//
// per_frame is seconds per stereo frame (shown as ...n for nanoseconds); realtime is
// how many seconds of audio one second of processing renders.

#include "effects/host/Hosted.h"
#include "processor/DriveEngine.h"
#include "processor/LoudnessMeter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int hostBlock = 512;
constexpr int sourceFrames = 48000; // a second of audio, looped

// A guitar-like source: decaying plucked partials, re-struck every quarter second,
// with a little noise, so the voices work on changing material.
juce::AudioBuffer<float> source()
{
    juce::AudioBuffer<float> out (2, sourceFrames);
    std::uint32_t noise = 99u;
    const double roots[] = { 82.41, 110.0, 146.83, 196.0 };
    for (int i = 0; i < sourceFrames; ++i)
    {
        const int note = i / 12000;
        const double t = (i % 12000) / sampleRate;
        const double f = roots[note];
        double x = 0.0;
        for (int h = 1; h <= 6; ++h)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * f * h * t) / h;
        noise = noise * 1664525u + 1013904223u;
        const double v = 0.3 * x * std::exp (-t * 6.0) + ((double) (noise >> 8) / 8388608.0 - 1.0) * 1e-3;
        out.setSample (0, i, (float) v);
        out.setSample (1, i, (float) (0.9 * v));
    }
    return out;
}

void setCounters (benchmark::State& state, double rate = sampleRate)
{
    const double frames = (double) state.iterations() * hostBlock;
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
}

// Runs the engine over the looped source; `settingsFor` gives each block's snapshot.
template <typename Settings>
void runEngine (benchmark::State& state, Settings settingsFor, double rate = sampleRate)
{
    static const auto input = source();
    const juce::ScopedNoDenormals noDenormals; // as the processor runs it
    DriveEngine engine;
    engine.prepare (rate, hostBlock, 2, settingsFor (0));
    juce::AudioBuffer<float> block (2, hostBlock);
    int position = 0;
    std::int64_t blockIndex = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, position, hostBlock);
        engine.process (block, settingsFor (blockIndex++));
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
        position = (position + hostBlock) % (sourceFrames - hostBlock);
    }
    setCounters (state, rate);
}

ParameterSnapshot voiceSettings (int type, bool cab)
{
    ParameterSnapshot s;
    s.type = type;
    s.cab = cab;
    s.drive = 0.6f;
    return s;
}

// args: type (0 MID, 1 OPEN, 2 BOOST), cab (0 or 1)
void Engine (benchmark::State& state)
{
    const auto s = voiceSettings ((int) state.range (0), state.range (1) != 0);
    runEngine (state, [s] (std::int64_t) { return s; });
}

// MID and OPEN swapped every two blocks (1024 samples, less than the 1440-sample
// fade), cab on: two voices run all the time.
void EngineTypeCrossFade (benchmark::State& state)
{
    runEngine (state, [] (std::int64_t block) { return voiceSettings ((block / 2) % 2 == 0 ? 0 : 1, true); });
}

// One voice with the cab on; args: type, sample rate.
void EngineCab (benchmark::State& state)
{
    const auto s = voiceSettings ((int) state.range (0), true);
    runEngine (
        state, [s] (std::int64_t) { return s; }, (double) state.range (1));
}

// The same for a fixed number of blocks: the runs tools/bench/engine-callgrind.sh
// counts instructions of (collecting only inside DriveEngine::process).
void EngineCabFixed (benchmark::State& state)
{
    EngineCab (state);
}

// The engine's own work: the same chain with pass-through stages in place of the three
// effects. The difference to Engine is the cost of the stages as the engine calls them.
class PassThrough : public zevavorevi::tarnwick::Effect
{
public:
    const char* getName() const override { return "PassThrough"; }
    std::uint64_t getSeed() const override { return 0; }
    void setSampleRate (double) override {}
    int getNumParameters() const override { return 6; }
    void setParameter (int, float) override {}
    float getParameter (int) const override { return 0.0f; }
    std::string getParameterName (int) const override { return {}; }
    std::string getParameterDisplay (int) const override { return {}; }
    void processDouble (double**, double**, int) override {}
    void processFloat (float** in, float** out, int n) override
    {
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy (in[c], in[c] + n, out[c]);
    }
    void reset() override {}
};

void EngineOwnChain (benchmark::State& state)
{
    using namespace zevavorevi::tarnwick;
    createEffect ("Conditioner", {}); // the built-ins first, so they do not replace these
    const auto passThrough = [] (std::uint64_t) { return std::unique_ptr<Effect> (new PassThrough()); };
    for (const char* name : { "Conditioner", "Densify", "Cabinet" })
        registerEffect (name, passThrough);

    const auto s = voiceSettings (0, state.range (0) != 0);
    runEngine (state, [s] (std::int64_t) { return s; });

    // Put the real stages back for the benchmarks that follow.
    registerConditioner();
    registerDensify();
    registerCabinet();
}

// The two loudness meters, as the output pass feeds them.
void LoudnessMeters (benchmark::State& state)
{
    static const auto input = source();
    LoudnessMeter meters[2];
    meters[1].window = 10.0;
    for (auto& m : meters)
        m.prepare (sampleRate);
    int position = 0;

    for (auto _ : state)
    {
        const float* l = input.getReadPointer (0, position);
        const float* r = input.getReadPointer (1, position);
        for (int i = 0; i < hostBlock; ++i)
            for (auto& m : meters)
                benchmark::DoNotOptimize (m.process (l[i], r[i], 0.5f * l[i], 0.5f * r[i]));
        position = (position + hostBlock) % (sourceFrames - hostBlock);
    }
    setCounters (state);
}
} // namespace

BENCHMARK (Engine)->ArgNames ({ "type", "cab" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });
BENCHMARK (EngineTypeCrossFade);
BENCHMARK (EngineCab)->ArgNames ({ "type", "rate" })->ArgsProduct ({ { 0, 1, 2 }, { 48000, 96000, 192000 } });
BENCHMARK (EngineCabFixed)->ArgNames ({ "type", "rate" })->ArgsProduct ({ { 0, 1, 2 }, { 48000, 96000, 192000 } })->Iterations (200);
BENCHMARK (LoudnessMeters);
BENCHMARK (EngineOwnChain)->ArgName ("cab")->Arg (0)->Arg (1);
