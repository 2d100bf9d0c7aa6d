// Cost of the effect stages per stereo frame, with the engine's settings, run
// the way the engine runs them: in place, 64 frames a call, float path.

#include "effects/host/Effect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using zevavorevi::tarnwick::Effect;

// Frames handed to each processFloat call.
constexpr int blockFrames = 64;
// 4096 is 64 blocks, so position wraps back to 0 exactly and copy_n never reads past the end.
constexpr int bufferFrames = 4096; // a loop over fresh audio, not one hot block

std::unique_ptr<Effect> engineStage (const std::string& name, double rate)
{
    auto effect = zevavorevi::tarnwick::createEffect (name, { "KirvaneEffect", "voice.mid." + name });
    effect->setSampleRate (rate);
    // Densify and Cabinet get fixed values by parameter index; Conditioner keeps whatever
    // createEffect gives it.
    if (name == "Densify")
    {
        const float values[] = { 0.4f, 0.0f, 1.0f, 1.0f };
        for (int i = 0; i < 4; ++i)
            effect->setParameter (i, values[i]);
    }
    else if (name == "Cabinet")
    {
        const float values[] = { 0.25f, 0.66f, 0.33f, 0.66f, 0.33f, 0.5f }; // the MID voice's speaker
        for (int i = 0; i < 6; ++i)
            effect->setParameter (i, values[i]);
    }
    return effect;
}

// A driven, guitar-like signal: a decaying chord with some noise.
std::vector<float> signal (int channel)
{
    std::vector<float> v (bufferFrames);
    // The seed differs per channel, so left and right get different noise.
    std::uint32_t noise = 12345u + static_cast<std::uint32_t> (channel);
    for (int i = 0; i < bufferFrames; ++i)
    {
        // This linear congruential step wraps modulo 2^32.
        noise = noise * 1664525u + 1013904223u;
        const double t = i / 48000.0;
        const double chord = std::sin (2.0 * M_PI * 110.0 * t) + 0.6 * std::sin (2.0 * M_PI * 164.8 * t + channel)
                             + 0.4 * std::sin (2.0 * M_PI * 220.0 * t);
        // noise >> 8 is below 2^24, so times 1e-9 it stays under about 0.0168. With -0.008 it
        // lands between -0.008 and +0.0088.
        v[static_cast<std::size_t> (i)] =
            static_cast<float> (0.35 * chord * std::exp (-t * 2.0) + (noise >> 8) * 1e-9 - 0.008);
    }
    return v;
}

void runStages (benchmark::State& state, const std::vector<std::string>& names)
{
    // Arg gives the sample rate as range(0).
    const double rate = static_cast<double> (state.range (0));
    std::vector<std::unique_ptr<Effect>> stages;
    for (const auto& name : names)
        stages.push_back (engineStage (name, rate));
    const std::vector<float> sourceL = signal (0);
    const std::vector<float> sourceR = signal (1);
    std::vector<float> left (blockFrames);
    std::vector<float> right (blockFrames);
    int position = 0;
    for (auto _ : state)
    {
        std::copy_n (sourceL.begin() + position, blockFrames, left.begin());
        std::copy_n (sourceR.begin() + position, blockFrames, right.begin());
        // The same pointers serve as input and output, so every stage works in place on the block
        // left by the previous one.
        float* channels[2] = { left.data(), right.data() };
        for (auto& stage : stages)
            stage->processFloat (channels, channels, blockFrames);
        // These keep the compiler from dropping the processing whose results are never read.
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
        // For example, 4032 + 64 = 4096 wraps to 0.
        position = (position + blockFrames) % bufferFrames;
    }
    // Seconds per stereo frame; shown with an SI prefix ("n" for nanoseconds).
    state.counters["per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockFrames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Conditioner (benchmark::State& state) { runStages (state, { "Conditioner" }); }
void Densify (benchmark::State& state) { runStages (state, { "Densify" }); }
void Cabinet (benchmark::State& state) { runStages (state, { "Cabinet" }); }
void AllThreeStages (benchmark::State& state) { runStages (state, { "Conditioner", "Densify", "Cabinet" }); }

} // namespace

// Each stage is measured at 48 and 96 kHz.
BENCHMARK (Conditioner)->Arg (48000)->Arg (96000);
BENCHMARK (Densify)->Arg (48000)->Arg (96000);
BENCHMARK (Cabinet)->Arg (48000)->Arg (96000);
BENCHMARK (AllThreeStages)->Arg (48000)->Arg (96000);
