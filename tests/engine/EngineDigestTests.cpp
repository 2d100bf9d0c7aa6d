// Whole-engine renders against digests of their output recorded once: the engine's
// own filters, smoothers, meters, level match and limiter as well as the three
// stages. Any changed bit in any of them changes a digest. The same code must give
// these bits on Linux and Windows; a change here means the sound changed, and the
// digests move only with a change that means to change it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "tests/engine/EngineTestSupport.h"

namespace
{
constexpr int renderSeconds10 = 15; // 1.5 s: the meters give long-term readings, the cab gate closes and opens

// A plucked-like phrase from exact arithmetic only (triangles, squares of them, an
// envelope and LCG noise), so the input is the same bits everywhere. It has a loud
// burst for the limiter, a silent gap long enough to close the cab gate, a few
// non-finite samples, and a quiet right channel that starts late.
juce::AudioBuffer<float> phrase (double rate, int numSamples)
{
    juce::AudioBuffer<float> out (2, numSamples);
    std::uint32_t noise = 2024u;
    const auto triangle = [] (double phase) { return 4.0 * std::fabs (phase - std::floor (phase) - 0.5) - 1.0; };
    const int gapStart = (int) (0.55 * rate), gapEnd = (int) (0.72 * rate);
    const int burstStart = (int) (1.1 * rate), burstEnd = (int) (1.2 * rate);

    for (int i = 0; i < numSamples; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const int note = (int) (i / (0.25 * rate));
        const double f = (note % 4 == 0 ? 82.5 : (note % 4 == 1 ? 110.0 : (note % 4 == 2 ? 147.0 : 196.0))) / rate;
        const double age = (double) (i % (int) (0.25 * rate)) / (0.25 * rate);
        double envelope = 1.0 - age;
        envelope *= envelope;
        const double a = triangle (i * f);
        const double b = triangle (i * f * 3.0 + 0.25);
        double l = (0.45 * a * a * a + 0.2 * b) * envelope + ((double) (noise >> 9) - 4194304.0) * 2.0e-10;
        double r = i < (int) (0.1 * rate) ? 0.0 : 0.7 * l - 0.05 * triangle (i * f * 2.0) * envelope;

        if (i >= gapStart && i < gapEnd)
            l = r = 0.0;
        if (i >= burstStart && i < burstEnd)
        {
            l *= 12.0;
            r *= 12.0;
        }
        out.setSample (0, i, (float) l);
        out.setSample (1, i, (float) r);
    }

    // A host can hand over garbage; the engine treats it as silence.
    const int odd = (int) (0.3 * rate);
    out.setSample (0, odd, std::numeric_limits<float>::quiet_NaN());
    out.setSample (1, odd + 5, std::numeric_limits<float>::infinity());
    out.setSample (0, odd + 9, -std::numeric_limits<float>::infinity());
    return out;
}

std::uint64_t digest (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (buffer.getReadPointer (c));
        for (std::size_t i = 0; i < (std::size_t) buffer.getNumSamples() * sizeof (float); ++i)
        {
            h ^= bytes[i];
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Block n of a render: its length and the settings the host gives it.
using Automation = std::function<ParameterSnapshot (int block, int position)>;
using BlockLengths = std::function<int (int block)>;

struct DigestCase
{
    const char* name;
    double rate;
    int channels;
    BlockLengths blockLength;
    Automation settings;
    std::uint64_t digest;
    // Where the Windows build differs (0: it does not). The C runtimes round pow,
    // exp, log and tan differently for some arguments; the engine takes its gains,
    // the tone ramp and the limiter's curve from them, and these renders meet such
    // arguments. Everything of our own gives the same bits on both.
    std::uint64_t windowsDigest = 0;
};

ParameterSnapshot voice (int type, bool cab)
{
    ParameterSnapshot s;
    s.type = type;
    s.cab = cab;
    s.drive = 0.6f;
    return s;
}

int hostBlocks (int) { return 512; }

// Odd sizes, from a single sample to more than a sub-block, never in step with 64.
int oddBlocks (int block)
{
    constexpr int sizes[] = { 1, 7, 61, 129, 333, 3, 517, 64, 95 };
    return sizes[block % 9];
}

// Tone, drive, body, clean and mix swept on their own periods, input and output
// nudged, bypass flipped twice and cab toggled once.
ParameterSnapshot everythingMoving (int block, int position, double rate)
{
    const double t = position / rate;
    const auto sweep = [t] (double period) { return (float) (1.0 - std::fabs (2.0 * (t / period - std::floor (t / period)) - 1.0)); };
    ParameterSnapshot s;
    s.type = 0;
    s.cab = t > 0.4;
    s.tone = sweep (0.31);
    s.drive = sweep (0.47);
    s.body = sweep (0.23);
    s.clean = sweep (0.61) * 0.8f;
    s.mix = 0.4f + 0.6f * sweep (0.37);
    s.inputDb = (block % 40 < 20) ? 0.0f : 3.0f;
    s.outputDb = (block % 50 < 25) ? 0.0f : -2.5f;
    s.bypass = (t > 0.8 && t < 0.9) || (t > 1.3 && t < 1.305);
    return s;
}

// MID, OPEN and BOOST in turn, faster than the fade, cab on, with drive set high.
ParameterSnapshot crossFade (int, int position, double rate)
{
    const double t = position / rate;
    auto s = voice (0, true);
    const int step = (int) (t / 0.021);
    s.type = step % 3;
    if (t > 1.0)
        s.type = 2 - (step / 5) % 3;
    s.drive = 0.85f;
    return s;
}

void PrintTo (const DigestCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineDigest : public ::testing::TestWithParam<DigestCase>
{
};

TEST_P (EngineDigest, RenderGivesTheRecordedBits)
{
    const auto& c = GetParam();
    const int numSamples = (int) (c.rate * renderSeconds10 / 10);
    auto buffer = phrase (c.rate, numSamples);
    if (c.channels == 1)
        buffer.setSize (1, numSamples, true);

    DriveEngine engine;
    engine.prepare (c.rate, 512, c.channels, c.settings (0, 0));

    for (int block = 0, pos = 0; pos < numSamples; ++block)
    {
        const int length = std::min (c.blockLength (block), numSamples - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, length);
        engine.process (view, c.settings (block, pos));
        pos += length;
    }

#if defined(_WIN32)
    const auto expected = c.windowsDigest != 0 ? c.windowsDigest : c.digest;
#else
    const auto expected = c.digest;
#endif
    char hex[32];
    std::snprintf (hex, sizeof hex, "0x%016llxull", (unsigned long long) digest (buffer));
    EXPECT_EQ (digest (buffer), expected) << c.name << ": got " << hex;
    EXPECT_GT (buffer.getMagnitude (0, numSamples), 0.01f) << c.name;
}

DigestCase fixedVoice (const char* name, int type, bool cab, double rate, std::uint64_t expected)
{
    const auto s = voice (type, cab);
    return { name, rate, 2, hostBlocks, [s] (int, int) { return s; }, expected };
}

INSTANTIATE_TEST_SUITE_P (
    Renders,
    EngineDigest,
    ::testing::Values (
        fixedVoice ("mid", 0, false, 48000.0, 0x74cfc091faa652f6ull),
        fixedVoice ("mid_cab", 0, true, 48000.0, 0x316abb35e9cf8223ull),
        fixedVoice ("open", 1, false, 48000.0, 0xf0ae2e88006e34e9ull),
        fixedVoice ("open_cab", 1, true, 48000.0, 0xc26fe7c6325fc932ull),
        fixedVoice ("boost", 2, false, 48000.0, 0x8e7e0c8a5495ce80ull),
        fixedVoice ("boost_cab", 2, true, 48000.0, 0xadc9e293be098b80ull),
        fixedVoice ("mid_cab_44k", 0, true, 44100.0, 0x939fca973c156611ull),
        fixedVoice ("open_cab_96k", 1, true, 96000.0, 0x812d234a89b8645full),
        fixedVoice ("mid_cab_192k", 0, true, 192000.0, 0x42331934306c6a77ull),
        DigestCase { "cross_fade", 48000.0, 2, hostBlocks, [] (int b, int p) { return crossFade (b, p, 48000.0); }, 0x1b191d9d1365bc54ull, 0xbb0304c38bd5b333ull },
        DigestCase { "everything_moving", 48000.0, 2, oddBlocks, [] (int b, int p) { return everythingMoving (b, p, 48000.0); }, 0x226614e54ff8769full },
        DigestCase { "everything_moving_mono_96k", 96000.0, 1, oddBlocks, [] (int b, int p) { return everythingMoving (b, p, 96000.0); }, 0xf27c194e2b7051daull }),
    [] (const ::testing::TestParamInfo<DigestCase>& param) { return std::string (param.param.name); });
} // namespace
