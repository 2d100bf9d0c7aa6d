/*
 * Builds the fixed stereo signal the stage tests feed in, runs an effect over a signal in blocks
 * on its double or float path, and gives plain reference forms of the guard, the xorshift step and
 * the float dither for bit-exact checks. testSignal draws from its own LCG, so its noise does not
 * depend on the standard library's generators. finishReferenceFrame joins the references in a
 * fixed order: step the state, store the double output, then dither with the stepped state. digest
 * hashes the bytes of a float signal with 64-bit FNV-1a.
 */
#include "EffectTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fxtest {

namespace {

// A small LCG so the signal does not depend on the library's generators.
struct Lcg
{
    std::uint64_t state;
    // Keeps the top 53 bits, subtracts 2^52 and divides by 2^52, giving [-1, 1): a top value of 0
    // gives -1 and the largest gives just under 1.
    double next() // -1 .. 1
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(static_cast<std::int64_t>(state >> 11) - (std::int64_t{1} << 52))
               / static_cast<double>(std::int64_t{1} << 52);
    }
};

} // namespace

Stereo testSignal(int frames, double gain, std::uint32_t seed)
{
    Stereo s;
    s.left.resize(static_cast<std::size_t>(frames));
    s.right.resize(static_cast<std::size_t>(frames));
    Lcg noise{seed};
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / 48000.0;
        // Sections of 97 frames cycle through eight patterns, so one cycle is 776 frames and a
        // 2000-frame signal runs through it about 2.6 times.
        const int section = (i / 97) % 8;
        double l = 0.0;
        double r = 0.0;
        switch (section)
        {
            case 0:
            case 1:
            case 2:
                l = std::sin(2.0 * 3.141592653589793 * 110.0 * t) * 0.7
                    + std::sin(2.0 * 3.141592653589793 * 331.0 * t) * 0.3;
                r = std::sin(2.0 * 3.141592653589793 * 165.0 * t) * 0.6 + noise.next() * 0.1;
                break;
            case 3:
                l = noise.next();
                r = noise.next() * 0.5;
                break;
            case 4:
                l = 1.0;
                r = -1.0;
                break; // a step
            case 5:
                l = 0.0;
                // 1.17e-23 is just under the guard threshold of 1.18e-23, and -0.0 is a signed
                // zero; at gain 1 the guard replaces both.
                r = (i % 2) ? 1.17e-23 : -0.0;
                break; // silence and guard values
            case 6:
                // 1.18e-23 is exactly at the threshold and passes; gain multiplies every section,
                // so a gain below 1 moves it under.
                l = (i % 3 == 0) ? 1.18e-23 : 1e-30;
                r = noise.next() * 1e-3;
                break;
            default:
                l = noise.next() * 0.3;
                r = 0.0;
                break;
        }
        s.left[static_cast<std::size_t>(i)] = l * gain;
        s.right[static_cast<std::size_t>(i)] = r * gain;
    }
    return s;
}

std::vector<float> toFloat(const std::vector<double>& v)
{
    std::vector<float> f(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        f[i] = static_cast<float>(v[i]);
    return f;
}

StereoFloat toFloat(const Stereo& s)
{
    return {toFloat(s.left), toFloat(s.right)};
}

namespace {

template <typename Buffers, typename Process>
Buffers runInBlocks(const Buffers& input, int blockSize, Process process)
{
    // Works in place on a copy, passing the same pointers as input and output; the last block may
    // be short, e.g. 2000 frames in blocks of 64 give 31 full blocks and one of 16.
    Buffers out = input;
    const int frames = static_cast<int>(input.left.size());
    for (int start = 0; start < frames; start += blockSize)
    {
        auto* channels0 = out.left.data() + start;
        auto* channels1 = out.right.data() + start;
        decltype(channels0) channels[2] = {channels0, channels1};
        process(channels, std::min(blockSize, frames - start));
    }
    return out;
}

} // namespace

Stereo runDouble(zevavorevi::tarnwick::Effect& effect, const Stereo& input, int blockSize)
{
    return runInBlocks(input, blockSize, [&](double** channels, int n) {
        effect.processDouble(channels, channels, n);
    });
}

StereoFloat runFloat(zevavorevi::tarnwick::Effect& effect, const StereoFloat& input, int blockSize)
{
    return runInBlocks(input, blockSize, [&](float** channels, int n) {
        effect.processFloat(channels, channels, n);
    });
}

std::unique_ptr<zevavorevi::tarnwick::Effect> makeEffect(const std::string& name, double rate,
                                                         const std::vector<float>& parameters, const std::string& key)
{
    auto effect = zevavorevi::tarnwick::createEffect(name, {"KirvaneEffect", key});
    effect->setSampleRate(rate);
    for (std::size_t i = 0; i < parameters.size(); ++i)
        effect->setParameter(static_cast<int>(i), parameters[i]);
    return effect;
}

std::vector<float> engineParameters(const std::string& name, int speaker)
{
    if (name == "Densify")
        return {0.4f, 0.0f, 1.0f, 1.0f};
    if (name == "Cabinet")
        return {static_cast<float>((speaker + 0.5) / 6.0), 0.66f, 0.33f, 0.66f, 0.33f, 0.5f};
    return {};
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

long firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return static_cast<long>(i);
    // Returns -1 when the vectors match; when one is a prefix of the other, the shorter length
    // counts as the first difference.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

float plainDither(double y, std::uint32_t steppedState)
{
    int e = 0;
    // The exponent is taken from the value after rounding to float, and the noise is centred on
    // 2147483647, so that state adds nothing.
    std::frexp(static_cast<double>(static_cast<float>(y)), &e);
    return static_cast<float>(y
                              + std::pow(2.0, e + 62) * ((static_cast<double>(steppedState) - 2147483647.0) * 5.5e-36));
}

double plainGuard(double x, std::uint32_t state)
{
    return std::fabs(x) < 1.18e-23 ? static_cast<double>(state) * 1.18e-17 : x;
}

std::uint32_t plainXorshift(std::uint32_t s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

void finishReferenceFrame(std::size_t i, const double y[2], std::uint32_t state[2], std::vector<double>* io[2],
                          std::vector<float>* floatOut[2])
{
    for (int ch = 0; ch < 2; ++ch)
    {
        // The state steps before the dither reads it; a null floatOut skips only the dither, while
        // the state still steps.
        state[ch] = plainXorshift(state[ch]);
        (*io[ch])[i] = y[ch];
        if (floatOut != nullptr)
            (*floatOut[ch])[i] = plainDither(y[ch], state[ch]);
    }
}

std::string exact(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::uint64_t digest(const StereoFloat& s)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Left bytes are hashed before right bytes, so swapping the channels changes the digest.
    for (const auto* channel : {&s.left, &s.right})
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(channel->data());
        for (std::size_t i = 0; i < channel->size() * sizeof(float); ++i)
        {
            h ^= bytes[i];
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

} // namespace fxtest
