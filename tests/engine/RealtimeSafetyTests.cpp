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
    Armed()
    {
        allocations = 0;
        locks = 0;
        armed = true;
    }
    ~Armed() { armed = false; }
};
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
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
        // Through a volatile pointer: a new and delete the compiler can see paired may be
        // left out altogether.
        static int* volatile kept = nullptr;
        kept = new int (3);
        delete kept;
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
    struct Step
    {
        int type;
        bool cab;
        float tone;
        bool bypass;
        int blockSize;
    };
    const Step steps[] = {
        { 0, false, 0.5f, false, 512 },
        { 0, true, 0.9f, false, 100 },
        { 1, true, 0.1f, false, 17 },
        { 2, false, 0.6f, false, 4096 },
        { 2, true, 0.6f, true, 1 },
        { 1, false, 0.3f, false, 333 },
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

// The controller paths: a MIDI-learn capture, then mapped controllers whose values go
// through the queue to the message thread; and a mono layout. The message-thread side
// runs outside the count and shows that each path was really taken.
TEST (RealtimeSafety, ProcessorBlockWithLearnMappedControllersAndMonoAllocatesNothing)
{
    const auto phrase = pluckedPhrase (512);
    const auto countedBlock = [] (KRVNProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                  const char* what) {
        int allocated = 0, locked = 0;
        {
            Armed scope;
            processor.processBlock (buffer, midi);
            allocated = allocations.load();
            locked = locks.load();
        }
        EXPECT_EQ (allocated, 0) << what;
        EXPECT_EQ (locked, 0) << what;
    };

    KRVNProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto buffer = phrase;
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    // Learning: the first controller is captured on the audio thread.
    processor.midiLearn.startLearning();
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 90), 5);
    midi.addEvent (juce::MidiMessage::controllerEvent (4, 22, 10), 9);
    countedBlock (processor, buffer, midi, "learn capture");
    processor.midiLearn.timerCallback();
    ASSERT_EQ (processor.midiLearn.state, MidiLearnManager::Captured);
    processor.midiLearn.assignLearned ("drive");
    int cc = -1, channel = -1;
    ASSERT_TRUE (processor.midiLearn.findMapping ("drive", cc, channel));
    EXPECT_EQ (cc, 21);
    EXPECT_EQ (channel, 3);

    // Mapped controllers: sixteen values a block go into the queue.
    for (int block = 0; block < 8; ++block)
    {
        midi.clear();
        for (int e = 0; e < 16; ++e)
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, block * 16 + e), e * 30);
        buffer = phrase;
        countedBlock (processor, buffer, midi, "mapped controllers");
    }
    processor.midiLearn.timerCallback();
    EXPECT_EQ (processor.apvts.getParameter ("drive")->getValue(), 1.0f); // the last value sent, 127

    // A mono layout, with a mapped controller in every block.
    KRVNProcessor mono;
    auto layout = mono.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (mono.setBusesLayout (layout));
    mono.prepareToPlay (44100.0, 512);
    mono.midiLearn.startLearning();
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    juce::AudioBuffer<float> monoBuffer (1, 512);
    monoBuffer.copyFrom (0, 0, phrase, 0, 0, 512);
    mono.processBlock (monoBuffer, midi);
    mono.midiLearn.timerCallback();
    mono.midiLearn.assignLearned ("mix");

    float peak = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127 - block), 100);
        monoBuffer.copyFrom (0, 0, phrase, 0, 0, 512);
        countedBlock (mono, monoBuffer, midi, "mono");
        peak = std::max (peak, monoBuffer.getMagnitude (0, 0, 512));
    }
    mono.midiLearn.timerCallback();
    EXPECT_NEAR (mono.apvts.getParameter ("mix")->getValue(), 108.0f / 127.0f, 0.4f / 127.0f); // the last value sent
    EXPECT_GT (peak, 0.01f);
}
