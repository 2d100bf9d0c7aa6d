#pragma once

// Shared helpers for the effect tests: deterministic test signals, running a
// stage over a stereo buffer, and the float output a frame should get.

#include "effects/host/Effect.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fxtest {

struct Stereo
{
    std::vector<double> left;
    std::vector<double> right;
};

// A mix of a decaying chord, noise bursts, a step, exact silence and tiny
// values around the guard threshold: everything the stages treat specially.
Stereo testSignal(int frames, double gain = 0.6, std::uint32_t seed = 1);

std::vector<float> toFloat(const std::vector<double>& v);

// Runs the instance over the buffers in calls of at most blockSize frames.
Stereo runDouble(zevavorevi::tarnwick::Effect& effect, const Stereo& input, int blockSize = 64);
struct StereoFloat
{
    std::vector<float> left;
    std::vector<float> right;
};
StereoFloat runFloat(zevavorevi::tarnwick::Effect& effect, const StereoFloat& input, int blockSize = 64);
StereoFloat toFloat(const Stereo& s);

std::unique_ptr<zevavorevi::tarnwick::Effect> makeEffect(const std::string& name, double rate,
                                                         const std::vector<float>& parameters,
                                                         const std::string& key = "voice.mid.test");

// The engine's fixed settings for a stage (Densify and Cabinet; Conditioner has none).
std::vector<float> engineParameters(const std::string& name, int speaker = 1);

bool sameBits(const std::vector<double>& a, const std::vector<double>& b);
bool sameBits(const std::vector<float>& a, const std::vector<float>& b);

// Index of the first differing element, or -1.
long firstDifference(const std::vector<double>& a, const std::vector<double>& b);

// The float output the base prescribes, written plainly with the C library:
// y plus pow(2, e + 62) * ((state - 2147483647) * 5.5e-36), e from frexp of (float)y.
float plainDither(double y, std::uint32_t steppedState);

std::uint32_t plainXorshift(std::uint32_t s);

// Inputs below 1.18e-23 in magnitude become the state times 1.18e-17.
double plainGuard(double x, std::uint32_t state);

// The end of a reference frame: each channel's state steps, y is stored in
// io and, when floatOut is not null, its dithered float in floatOut.
void finishReferenceFrame(std::size_t i, const double y[2], std::uint32_t state[2], std::vector<double>* io[2],
                          std::vector<float>* floatOut[2]);

// A stage built directly, drawing its noise states from mt19937(seed).
template <typename Stage>
Stage seededStage(std::uint32_t seed)
{
    std::mt19937 g(seed);
    zevavorevi::tarnwick::EffectRandomScope scope(g);
    return Stage();
}

// A double as text that reads back to the same value ("%.17g"), for recording values.
std::string exact(double v);

// FNV-1a over the raw bytes of float buffers: a digest of a whole output.
std::uint64_t digest(const StereoFloat& s);

} // namespace fxtest
