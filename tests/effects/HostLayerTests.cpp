/*
 * Tests the host layer around the stages. Seeds are FNV-1a digests of the plugin id, instance key
 * and stage name, folded into a 32-bit generator seed. createEffect looks stages up by exact name,
 * and registerEffect can replace a factory. effectRand draws from a per-thread generator unless an
 * EffectRandomScope is active, and a hosted instance draws its dither states from its own
 * generator. It also checks the properties every built-in stage must keep: reset, in-place
 * processing, seeding and zero-length calls.
 */
#include "EffectTestSupport.h"

#include "effects/conditioner/Conditioner.h"
#include "effects/host/Effect.h"
#include "effects/host/Hosted.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

using namespace zevavorevi::tarnwick;

namespace {

// One seed vector: the context's two strings, the stage name, and the 64-bit seed expected from
// them.
struct SeedCase
{
    const char* pluginId;
    const char* instanceKey;
    const char* name;
    std::uint64_t seed;
};

class SeedVectors : public ::testing::TestWithParam<SeedCase>
{
};

TEST_P(SeedVectors, Fnv1aOverTheThreeStringsWithZeroSeparators)
{
    const SeedCase& c = GetParam();
    EXPECT_EQ(effectSeed({c.pluginId, c.instanceKey}, c.name), c.seed);
}

// The two empty cases use the same inputs. The second writes the expected value as a formula:
// FNV-1a of no bytes is the offset basis, and each zero separator XORs in a zero byte, which
// changes nothing, before multiplying by the prime.
INSTANTIATE_TEST_SUITE_P(
    Known, SeedVectors,
    ::testing::Values(SeedCase{"KirvaneEffect", "voice.mid.drive", "Conditioner", 0xf4dbba1ba82120eeull},
                      SeedCase{"", "", "", 0x08328807b4eb6fedull},
                      // offset basis times the prime twice, as two zero separators do
                      SeedCase{"", "", "", (0xcbf29ce484222325ull * 0x100000001b3ull) * 0x100000001b3ull}));

TEST(EffectSeed, GeneratorSeedFoldsTheHalves)
{
    // The high half 0xf4dbba1b XOR the low half 0xa82120ee gives 0x5cfa9af5, the value asserted
    // here.
    EXPECT_EQ(generatorSeed(0xf4dbba1ba82120eeull), 0x5cfa9af5u);
}

TEST(EffectSeed, EveryByteAndTheSeparatorsCount)
{
    const std::uint64_t base = effectSeed({"KirvaneEffect", "voice.mid.drive"}, "Conditioner");
    EXPECT_NE(effectSeed({"KirvaneEffecu", "voice.mid.drive"}, "Conditioner"), base);
    EXPECT_NE(effectSeed({"KirvaneEffect", "voice.mid.drivf"}, "Conditioner"), base);
    EXPECT_NE(effectSeed({"KirvaneEffect", "voice.mid.drive"}, "Conditionep"), base);
    // Moving a character across a string boundary moves the zero separator, so "ab","c" and
    // "a","bc" must hash differently.
    EXPECT_NE(effectSeed({"ab", "c"}, "x"), effectSeed({"a", "bc"}, "x"));
    EXPECT_NE(effectSeed({"a", "b"}, "c"), effectSeed({"a", ""}, "bc"));
}

TEST(CreateEffect, UnknownNamesGiveNothing)
{
    // Names match exactly: case, a trailing space and the empty name all give null.
    for (const char* name : {"", "conditioner", "CABINET", "Densify ", "Reverb"})
        EXPECT_EQ(createEffect(name, {"KirvaneEffect", "voice.mid.drive"}), nullptr) << name;
}

TEST(CreateEffect, BuiltinsCarryNameSeedAndParameterCount)
{
    struct Builtin
    {
        const char* name;
        int parameters;
    };
    for (const Builtin b : {Builtin{"Conditioner", 0}, Builtin{"Densify", 4}, Builtin{"Cabinet", 6}})
    {
        const EffectContext context{"KirvaneEffect", "voice.open.body"};
        auto effect = createEffect(b.name, context);
        ASSERT_NE(effect, nullptr) << b.name;
        EXPECT_STREQ(effect->getName(), b.name);
        EXPECT_EQ(effect->getSeed(), effectSeed(context, b.name));
        EXPECT_EQ(effect->getNumParameters(), b.parameters);
    }
    auto conditioner = createEffect("Conditioner", {"KirvaneEffect", "voice.mid.drive"});
    EXPECT_EQ(conditioner->getSeed(), 0xf4dbba1ba82120eeull);
    // A stage with no parameters answers with empty strings for index 0 rather than failing.
    EXPECT_EQ(conditioner->getParameterName(0), "");
    EXPECT_EQ(conditioner->getParameterDisplay(0), "");
}

// Registrations last for the whole process, and the sanitizer and wine runs execute
// every test of this binary in one process: the tests that register run in a freshly
// started child ("threadsafe" death-test style re-executes the binary), which also
// makes "before the first createEffect" hold there. The style is put back afterwards.
class CreateEffectInChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousStyle = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, previousStyle); }

private:
    std::string previousStyle;
};

// The registered factory is an empty std::function. The child exits 0 only if calling it makes
// createEffect throw bad_function_call out to here.
TEST_F(CreateEffectInChild, EmptyFactoryThrowsBadFunctionCall)
{
    EXPECT_EXIT(
        {
            registerEffect("test.empty", EffectFactory{});
            try
            {
                createEffect("test.empty", {});
            }
            catch (const std::bad_function_call&)
            {
                std::exit(0);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a fresh child, a registration made before the first createEffect is overridden by the
// built-in: the factory is not called and a 4-parameter Densify comes back. A registration made
// after that point does take effect: the factory runs once and its null is returned.
TEST_F(CreateEffectInChild, LaterRegistrationReplacesAndEarlierOneIsReplacedByBuiltin)
{
    EXPECT_EXIT(
        {
            int calls = 0;
            static int* counter = &calls;
            registerEffect("Densify", [](std::uint64_t) -> std::unique_ptr<Effect> {
                // The lambda has no captures, so it reaches the local count through a static
                // pointer.
                ++*counter;
                return nullptr;
            });
            auto first = createEffect("Densify", {"KirvaneEffect", "voice.mid.body"});
            const bool builtinWon = first != nullptr && calls == 0 && first->getNumParameters() == 4;
            registerEffect("Densify", [](std::uint64_t) -> std::unique_ptr<Effect> {
                ++*counter;
                return nullptr;
            });
            auto second = createEffect("Densify", {"KirvaneEffect", "voice.mid.body"});
            const bool replaced = second == nullptr && calls == 1;
            std::exit(builtinWon && replaced ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The expected draws are the low 15 bits of mt19937 seeded with 0. The second thread draws twice
// before its eight draws, so those eight equal expected[2..7] followed by two further values. The
// comparison is shifted to match.
TEST(EffectRand, OutsideAnyScopeEachThreadStartsFromSeedZero)
{
    auto draws = [] {
        std::vector<int> v;
        for (int i = 0; i < 8; ++i)
            v.push_back(effectRand());
        return v;
    };
    std::mt19937 reference(0u);
    std::vector<int> expected;
    for (int i = 0; i < 8; ++i)
        expected.push_back(static_cast<int>(reference() & 0x7fffu));

    std::vector<int> a;
    std::vector<int> b;
    std::thread first([&] {
        a = draws();
    });
    std::thread second([&] {
        effectRand(); // this thread's own draws do not move the other's
        effectRand();
        b = draws();
    });
    first.join();
    second.join();
    EXPECT_EQ(a, expected);
    EXPECT_EQ(std::vector<int>(expected.begin() + 2, expected.end()), std::vector<int>(b.begin(), b.end() - 2));
}

// The innermost active scope supplies the draws. When it ends, the outer generator resumes from
// where it stopped, so the outer's second draw equals outerCopy's second output.
TEST(EffectRand, ScopesNestAndRestore)
{
    std::mt19937 outer(11u);
    std::mt19937 inner(22u);
    std::mt19937 outerCopy(11u);
    std::mt19937 innerCopy(22u);
    EffectRandomScope a(outer);
    EXPECT_EQ(effectRand(), static_cast<int>(outerCopy() & 0x7fffu));
    {
        EffectRandomScope b(inner);
        EXPECT_EQ(effectRand(), static_cast<int>(innerCopy() & 0x7fffu));
    }
    EXPECT_EQ(effectRand(), static_cast<int>(outerCopy() & 0x7fffu));
}

// A hosted instance ignores whatever scope is active when it is created. Its states come only from
// the generator seeded from its own key and name.
TEST(Hosted, InstanceDrawsItsDitherSeedsFromItsOwnGenerator)
{
    // voice.mid.drive's Conditioner has its generator seeded with 0x5cfa9af5.
    std::mt19937 g(0x5cfa9af5u);
    fx_Conditioner::Conditioner expected = [&] {
        EffectRandomScope scope(g);
        return fx_Conditioner::Conditioner();
    }();

    // Created while another generator's scope is active: it still uses its own.
    std::mt19937 other(1u);
    EffectRandomScope otherScope(other);
    auto hosted = fxtest::makeEffect("Conditioner", 44100.0, {}, "voice.mid.drive");

    // On silence the stage works on its guard values, so equal output means equal states.
    const fxtest::Stereo silence{std::vector<double>(16, 0.0), std::vector<double>(16, 0.0)};
    // The 16 frames fit in one call, since the default block is 64.
    const auto out = fxtest::runDouble(*hosted, silence);
    fxtest::Stereo local = silence;
    double* ch[2] = {local.left.data(), local.right.data()};
    expected.processDoubleReplacing(ch, ch, 16);
    EXPECT_TRUE(fxtest::sameBits(out.left, local.left));
    EXPECT_TRUE(fxtest::sameBits(out.right, local.right));
}

// Every stage: reset equals a fresh instance, in place equals out of place,
// same seed equals same output, zero frames change nothing.
class EveryStage : public ::testing::TestWithParam<const char*>
{
protected:
    // The settings are sized to each stage's parameter count: 4 for Densify, 6 for Cabinet, none
    // for Conditioner.
    std::vector<float> parameters() const
    {
        const std::string name = GetParam();
        if (name == "Densify")
            return {0.55f, 0.3f, 0.8f, 0.9f};
        if (name == "Cabinet")
            return {0.45f, 0.7f, 0.4f, 0.2f, 0.6f, 0.5f};
        return {};
    }
};

TEST_P(EveryStage, ResetEqualsFreshInstanceBitForBit)
{
    const auto input = fxtest::toFloat(fxtest::testSignal(1500));
    auto used = fxtest::makeEffect(GetParam(), 96000.0, parameters());
    fxtest::runFloat(*used, input);
    // Reset must clear the processing state but keep the parameter values that were set.
    used->reset();
    for (int i = 0; i < used->getNumParameters(); ++i)
        EXPECT_EQ(used->getParameter(i), parameters()[static_cast<std::size_t>(i)]);

    auto fresh = fxtest::makeEffect(GetParam(), 96000.0, parameters());
    const auto a = fxtest::runFloat(*used, input);
    const auto b = fxtest::runFloat(*fresh, input);
    EXPECT_TRUE(fxtest::sameBits(a.left, b.left));
    EXPECT_TRUE(fxtest::sameBits(a.right, b.right));

    // The double path is checked as well, with another length, gain and seed.
    used->reset();
    fresh = fxtest::makeEffect(GetParam(), 96000.0, parameters());
    const auto input2 = fxtest::testSignal(700, 0.9, 7);
    EXPECT_TRUE(fxtest::sameBits(fxtest::runDouble(*used, input2).left, fxtest::runDouble(*fresh, input2).left));
}

TEST_P(EveryStage, InPlaceEqualsOutOfPlace)
{
    const auto input = fxtest::toFloat(fxtest::testSignal(900));
    auto inPlace = fxtest::makeEffect(GetParam(), 48000.0, parameters());
    auto separate = fxtest::makeEffect(GetParam(), 48000.0, parameters());
    const auto a = fxtest::runFloat(*inPlace, input);

    fxtest::StereoFloat src = input;
    fxtest::StereoFloat dst{std::vector<float>(src.left.size()), std::vector<float>(src.right.size())};
    float* in[2] = {src.left.data(), src.right.data()};
    float* out[2] = {dst.left.data(), dst.right.data()};
    separate->processFloat(in, out, static_cast<int>(src.left.size()));
    EXPECT_TRUE(fxtest::sameBits(a.left, dst.left));
    EXPECT_TRUE(fxtest::sameBits(a.right, dst.right));
    // The out-of-place call must read only src and write only dst. src still equals input
    // afterwards.
    EXPECT_TRUE(fxtest::sameBits(src.left, input.left)); // the input is only read
}

TEST_P(EveryStage, SameSeedSameOutputOtherKeyOtherNoise)
{
    const auto input = fxtest::toFloat(fxtest::testSignal(600));
    auto a = fxtest::makeEffect(GetParam(), 44100.0, parameters(), "voice.boost.x");
    // The same key gives the same seed and so the same bits. A different key must change the
    // noise, so its left output differs.
    auto b = fxtest::makeEffect(GetParam(), 44100.0, parameters(), "voice.boost.x");
    auto c = fxtest::makeEffect(GetParam(), 44100.0, parameters(), "voice.boost.y");
    const auto outA = fxtest::runFloat(*a, input);
    EXPECT_TRUE(fxtest::sameBits(outA.left, fxtest::runFloat(*b, input).left));
    EXPECT_FALSE(fxtest::sameBits(outA.left, fxtest::runFloat(*c, input).left));
}

TEST_P(EveryStage, ZeroOrNegativeFramesChangeNothing)
{
    const auto input = fxtest::toFloat(fxtest::testSignal(300));
    auto touched = fxtest::makeEffect(GetParam(), 144000.0, parameters());
    auto untouched = fxtest::makeEffect(GetParam(), 144000.0, parameters());
    fxtest::runFloat(*touched, input, 7);
    fxtest::runFloat(*untouched, input, 7);

    float l[4] = {0.5f, 0.25f, 0.0f, -0.5f};
    float r[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float* ch[2] = {l, r};
    // Calls with zero or negative frame counts must leave the buffers as they were. The later
    // comparison in blocks of 5 also shows that no internal state moved.
    touched->processFloat(ch, ch, 0);
    touched->processFloat(ch, ch, -3);
    double dl[2] = {0.5, 0.5};
    double* dch[2] = {dl, dl};
    touched->processDouble(dch, dch, 0);
    EXPECT_EQ(l[0], 0.5f);
    EXPECT_EQ(r[3], 0.4f);
    EXPECT_EQ(dl[0], 0.5);

    const auto a = fxtest::runFloat(*touched, input, 5);
    const auto b = fxtest::runFloat(*untouched, input, 5);
    EXPECT_TRUE(fxtest::sameBits(a.left, b.left));
    EXPECT_TRUE(fxtest::sameBits(a.right, b.right));
}

INSTANTIATE_TEST_SUITE_P(Stages, EveryStage, ::testing::Values("Conditioner", "Densify", "Cabinet"));

} // namespace
