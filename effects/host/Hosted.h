#pragma once

// What the effect sources share to host their effect class behind Effect:
// the seed derivation and the adapter body. Each effect source wraps the
// adapter in its own private Hosted type and registers it.

#include "effects/base/AudioEffectX.h"
#include "effects/host/Effect.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zevavorevi::tarnwick {

// 64-bit FNV-1a over pluginId, 0x00, instanceKey, 0x00, name.
std::uint64_t effectSeed(const EffectContext& context, const std::string& name);

// The 32-bit generator seed: low half of the seed XOR its high half.
constexpr std::uint32_t generatorSeed(std::uint64_t seed)
{
    return static_cast<std::uint32_t>(seed) ^ static_cast<std::uint32_t>(seed >> 32);
}

void registerConditioner();
void registerDensify();
void registerCabinet();

template <typename EffectClass>
struct HostedEffect : Effect
{
    explicit HostedEffect(std::uint64_t instanceSeed)
        : seed(instanceSeed),
          engine(generatorSeed(instanceSeed))
    {
        rebuild();
    }

    std::uint64_t getSeed() const override { return seed; }

    void setSampleRate(double rate) override { effect->sampleRate = static_cast<float>(rate); }

    int getNumParameters() const override { return effect->numParameters; }

    void setParameter(int index, float value) override
    {
        EffectRandomScope scope(engine);
        effect->setParameter(index, value);
    }

    float getParameter(int index) const override { return effect->getParameter(index); }

    std::string getParameterName(int index) const override
    {
        char text[64] = {};
        effect->getParameterName(index, text);
        return text;
    }

    std::string getParameterDisplay(int index) const override
    {
        char text[64] = {};
        effect->getParameterDisplay(index, text);
        return text;
    }

    void processDouble(double** inputs, double** outputs, int numFrames) override
    {
        EffectRandomScope scope(engine);
        effect->processDoubleReplacing(inputs, outputs, numFrames);
    }

    void processFloat(float** inputs, float** outputs, int numFrames) override
    {
        EffectRandomScope scope(engine);
        effect->processReplacing(inputs, outputs, numFrames);
    }

    void reset() override
    {
        const float rate = effect->sampleRate;
        std::vector<float> values;
        values.reserve(static_cast<std::size_t>(effect->numParameters));
        for (int i = 0; i < effect->numParameters; ++i)
            values.push_back(effect->getParameter(i));

        effect.reset();
        engine.seed(generatorSeed(seed));
        rebuild();

        effect->sampleRate = rate;
        for (int i = 0; i < static_cast<int>(values.size()); ++i)
        {
            EffectRandomScope scope(engine);
            effect->setParameter(i, values[static_cast<std::size_t>(i)]);
        }
    }

    void rebuild()
    {
        EffectRandomScope scope(engine);
        effect.reset();
        effect.emplace();
    }

    const std::uint64_t seed;
    std::mt19937 engine;
    std::optional<EffectClass> effect;
};

} // namespace zevavorevi::tarnwick
