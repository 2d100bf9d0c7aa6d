#pragma once

// The one interface through which the engine owns and drives an effect stage.
// Instances come from createEffect(); each draws its random numbers from a
// generator seeded by strings alone, so its output is the same on every run.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace zevavorevi::tarnwick {

// With the effect's name, fixes an instance's 64-bit seed.
struct EffectContext
{
    std::string pluginId;
    std::string instanceKey;
};

class Effect
{
public:
    virtual ~Effect() = default;

    // Registry name ("Conditioner", "Densify", "Cabinet"); a static string.
    virtual const char* getName() const = 0;
    virtual std::uint64_t getSeed() const = 0;
    // Stores the rate (as float); coefficients follow at the next process call.
    virtual void setSampleRate(double rate) = 0;
    virtual int getNumParameters() const = 0;
    virtual void setParameter(int index, float value) = 0;
    virtual float getParameter(int index) const = 0;
    virtual std::string getParameterName(int index) const = 0;
    virtual std::string getParameterDisplay(int index) const = 0;
    // Two channel pointers each; inputs and outputs may be the same arrays.
    virtual void processDouble(double** inputs, double** outputs, int numFrames) = 0;
    virtual void processFloat(float** inputs, float** outputs, int numFrames) = 0;
    // Rebuilds the effect as created, keeping sample rate and parameter values.
    virtual void reset() = 0;
};

using EffectFactory = std::function<std::unique_ptr<Effect>(std::uint64_t seed)>;

// A new instance of the named effect, or empty if the name is not registered.
std::unique_ptr<Effect> createEffect(const std::string& name, const EffectContext& context);

// Adds or replaces the factory under the name; returns true.
bool registerEffect(const char* name, EffectFactory factory);

// While alive, effectRand() on this thread draws from the given generator.
class EffectRandomScope
{
public:
    explicit EffectRandomScope(std::mt19937& engine) noexcept;
    ~EffectRandomScope();
    EffectRandomScope(const EffectRandomScope&) = delete;
    EffectRandomScope& operator=(const EffectRandomScope&) = delete;

private:
    std::mt19937* previous;
};

// 0..32767: the low 15 bits of the active generator's next output.
int effectRand();

} // namespace zevavorevi::tarnwick
