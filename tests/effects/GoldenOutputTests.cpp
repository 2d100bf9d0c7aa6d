// The engine's three stages in a row, float path, against digests of their
// output recorded once. The same code must give these bits on every build,
// Linux or Windows: a change here means the sound changed.

#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// One recorded run: voice names the instance keys, speaker picks Cabinet's engine settings, rate
// goes to all three stages, gain scales the input, and digest is the expected FNV-1a of the whole
// float output.
struct GoldenCase
{
    const char* voice;
    int speaker;
    double rate;
    float gain;
    std::uint64_t digest;
};

// Triangles, an envelope and LCG noise: only exact arithmetic, so the input
// itself is the same everywhere.
fxtest::StereoFloat plainSignal(double rate, float gain, int frames)
{
    // Each triangle runs from 1 down to -1 and back, once every rate/frequency frames. At frame 0,
    // fmod gives 0, so the value is 4 * 0.5 - 1 = 1. The envelope restarts every 3000 frames and
    // is squared, so frame 1500 gets 0.25. The LCG noise keeps its top 23 bits, scaled by 1e-10,
    // so it stays below about 8.4e-4. The right channel is exact zero in frames 0-999 and
    // 3000-3999 of the 6000.
    fxtest::StereoFloat s{std::vector<float>(static_cast<std::size_t>(frames)),
                          std::vector<float>(static_cast<std::size_t>(frames))};
    std::uint32_t noise = 12345u;
    for (int i = 0; i < frames; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double a = 4.0 * std::fabs(std::fmod(i * 110.0 / rate, 1.0) - 0.5) - 1.0;
        const double b = 4.0 * std::fabs(std::fmod(i * 331.0 / rate, 1.0) - 0.5) - 1.0;
        const double c = 4.0 * std::fabs(std::fmod(i * 165.0 / rate, 1.0) - 0.5) - 1.0;
        double envelope = 1.0 - (i % 3000) / 3000.0;
        envelope *= envelope;
        const auto n = static_cast<std::size_t>(i);
        s.left[n] = static_cast<float>(gain * (0.3 * a * a * a + 0.2 * b) * envelope + (noise >> 9) * 1e-10);
        s.right[n] = (i / 1000) % 3 == 0 ? 0.0f : static_cast<float>(gain * 0.25 * c);
    }
    return s;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(GoldenOutput, EngineChainGivesTheRecordedBits)
{
    const GoldenCase& c = GetParam();
    const std::string key = std::string("voice.") + c.voice;
    // Each stage gets its own key suffix, so the three draw their noise seeds from different keys
    // even within one voice.
    auto conditioner = fxtest::makeEffect("Conditioner", c.rate, {}, key + ".drive");
    auto densify = fxtest::makeEffect("Densify", c.rate, fxtest::engineParameters("Densify"), key + ".body");
    auto cabinet = fxtest::makeEffect("Cabinet", c.rate, fxtest::engineParameters("Cabinet", c.speaker), key + ".cab");

    fxtest::StereoFloat io = plainSignal(c.rate, c.gain, 6000);
    // Each 64-frame block passes through all three stages in place before the next block starts.
    // 6000 frames give 93 full calls and a last call of 48.
    for (std::size_t start = 0; start < io.left.size(); start += 64)
    {
        const int n = static_cast<int>(std::min<std::size_t>(64, io.left.size() - start));
        float* ch[2] = {io.left.data() + start, io.right.data() + start};
        conditioner->processFloat(ch, ch, n);
        densify->processFloat(ch, ch, n);
        cabinet->processFloat(ch, ch, n);
    }
    char hex[32];
    // The hex text can be pasted into the table below when a digest has to be recorded anew. The
    // 22 characters plus the terminator fit in 32.
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(fxtest::digest(io)));
    EXPECT_EQ(fxtest::digest(io), c.digest) << "got " << hex;
}

// Together the cases cover three voices, speakers 0, 1 and 3, rates from 44100 to 192000, and
// gains from 0.5 to 30.
INSTANTIATE_TEST_SUITE_P(Voices, GoldenOutput,
                         ::testing::Values(GoldenCase{"mid", 1, 48000.0, 0.5f, 0x6eacbd39beece460ull},
                                           GoldenCase{"open", 3, 48000.0, 4.0f, 0xbd4c559e33b58a05ull},
                                           GoldenCase{"boost", 0, 48000.0, 30.0f, 0xcfcb6560ab502e4bull},
                                           GoldenCase{"mid", 1, 96000.0, 4.0f, 0x0844ab0a37bd2c08ull},
                                           GoldenCase{"boost", 0, 44100.0, 0.5f, 0x78db45fb30b4293aull},
                                           GoldenCase{"open", 3, 192000.0, 30.0f, 0xcc96838b353f0c9full}));

} // namespace
