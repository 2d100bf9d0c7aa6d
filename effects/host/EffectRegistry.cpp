/*
 * Keeps the name-to-factory table behind createEffect, derives each instance's seed from its
 * context and effect name, and points effectRand at a per-thread generator chosen by
 * EffectRandomScope. The built-in effects are registered on the first createEffect call.
 */
#include "effects/host/Effect.h"
#include "effects/host/Hosted.h"

#include <map>
#include <mutex>
#include <utility>

namespace zevavorevi::tarnwick {

namespace {

// Function-local statics are built on first use, so the table and its mutex exist before any
// registration reaches them.
std::map<std::string, EffectFactory>& effectRegistry()
{
    static std::map<std::string, EffectFactory> registry;
    return registry;
}

std::mutex& effectRegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::once_flag builtinEffectsOnce;

thread_local std::mt19937* currentEffectEngine = nullptr;

void registerBuiltinEffects()
{
    registerConditioner();
    registerDensify();
    registerCabinet();
}

} // namespace

std::uint64_t effectSeed(const EffectContext& context, const std::string& name)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](const std::string& bytes) {
        for (const char c : bytes)
        {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3ull;
        }
    };
    const auto separator = [&h] {
        h *= 0x100000001b3ull;
    }; // XOR with 0x00 changes nothing
    mix(context.pluginId);
    separator();
    mix(context.instanceKey);
    separator();
    mix(name);
    return h;
}

std::unique_ptr<Effect> createEffect(const std::string& name, const EffectContext& context)
{
    // The built-in effects are registered once, before the first lookup, so a factory added
    // earlier under one of their names is replaced at this point.
    std::call_once(builtinEffectsOnce, registerBuiltinEffects);

    EffectFactory factory;
    {
        const std::lock_guard<std::mutex> lock(effectRegistryMutex());
        const auto found = effectRegistry().find(name);
        if (found == effectRegistry().end())
            return {};
        // The factory is copied out and run after the lock is released, so a factory may itself
        // call registerEffect.
        factory = found->second;
    }
    return factory(effectSeed(context, name));
}

bool registerEffect(const char* name, EffectFactory factory)
{
    const std::lock_guard<std::mutex> lock(effectRegistryMutex());
    effectRegistry()[std::string(name)] = std::move(factory);
    return true;
}

EffectRandomScope::EffectRandomScope(std::mt19937& engine) noexcept
    : previous(currentEffectEngine)
{
    // Scopes nest: each saves the active generator, and its destructor restores it.
    currentEffectEngine = &engine;
}

EffectRandomScope::~EffectRandomScope()
{
    currentEffectEngine = previous;
}

int effectRand()
{
    if (currentEffectEngine != nullptr)
        return static_cast<int>((*currentEffectEngine)() & 0x7fffu);
    // Outside any scope, each thread draws from its own generator seeded with 0.
    thread_local std::mt19937 fallbackEffectEngine(0u);
    return static_cast<int>(fallbackEffectEngine() & 0x7fffu);
}

} // namespace zevavorevi::tarnwick
