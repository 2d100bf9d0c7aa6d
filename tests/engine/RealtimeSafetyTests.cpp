// The audio thread must not allocate or lock. This binary replaces the global
// allocation functions and pthread_mutex_lock with counting versions; the counts
// are taken only while a test has armed them on its own thread.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <cstdlib>
#include <new>

#include "processor/PluginProcessor.h"
#include "tests/engine/EngineTestSupport.h"

namespace
{
thread_local bool armed = false;
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };

void* countedAlloc (std::size_t size)
{
    if (armed)
        allocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t alignment)
{
    if (armed)
        allocations.fetch_add (1);
    const auto a = std::max ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? a : size) != 0)
        throw std::bad_alloc();
    return p;
}

// Counts what happens inside; the counters are reset on construction.
struct Armed
{
    Armed() { allocations = 0; locks = 0; armed = true; }
    ~Armed() { armed = false; }
};
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (armed)
        locks.fetch_add (1);
    return next (mutex);
}

using namespace enginetest;

TEST (RealtimeSafety, CountersSeeAllocationsAndLocks)
{
    // The counters themselves must work, or the tests below prove nothing.
    std::mutex mutex;
    int allocated = 0, locked = 0;
    {
        Armed scope;
        auto* p = new int (3);
        delete p;
        const std::lock_guard<std::mutex> hold (mutex);
        allocated = allocations.load();
        locked = locks.load();
    }
    EXPECT_EQ (allocated, 1);
    EXPECT_EQ (locked, 1);
}

TEST (RealtimeSafety, EngineProcessesWithoutAllocatingOrLocking)
{
    const auto phrase = pluckedPhrase (4096);
    DriveEngine engine;
    ParameterSnapshot s;
    engine.prepare (48000.0, 512, 2, s);

    // Every path: each voice, cab on and off, switches, ramps, bypass, odd block sizes,
    // non-finite input.
    struct Step { int type; bool cab; float tone; bool bypass; int blockSize; };
    const Step steps[] = {
        { 0, false, 0.5f, false, 512 }, { 0, true, 0.9f, false, 100 }, { 1, true, 0.1f, false, 17 },
        { 2, false, 0.6f, false, 4096 }, { 2, true, 0.6f, true, 1 }, { 1, false, 0.3f, false, 333 },
    };
    for (const auto& step : steps)
    {
        s.type = step.type;
        s.cab = step.cab;
        s.tone = step.tone;
        s.bypass = step.bypass;
        auto buffer = phrase;
        buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());

        int allocated = 0, locked = 0;
        {
            Armed scope;
            processInBlocks (engine, buffer, s, step.blockSize);
            allocated = allocations.load();
            locked = locks.load();
        }
        EXPECT_EQ (allocated, 0) << "type " << step.type << " block " << step.blockSize;
        EXPECT_EQ (locked, 0) << "type " << step.type << " block " << step.blockSize;
    }
}

TEST (RealtimeSafety, ProcessorBlockAllocatesNothing)
{
    KRVNProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto buffer = pluckedPhrase (512);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);

    for (int block = 0; block < 20; ++block)
    {
        int allocated = 0, locked = 0;
        {
            Armed scope;
            processor.processBlock (buffer, midi);
            allocated = allocations.load();
            locked = locks.load();
        }
        EXPECT_EQ (allocated, 0) << block;
        EXPECT_EQ (locked, 0) << block;
    }
}
