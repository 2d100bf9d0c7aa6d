/*
 * Replaces the global operator new and delete on Linux so that each call made while the calling
 * thread has counting on adds to a shared tally and is recorded with its size and return address.
 * start and stop set a per-thread flag. reset zeroes the counters and the slot index, and read
 * copies out the counts and the recorded calls. Slots are claimed with an atomic increment, so
 * threads that count at the same time each write their own entry. operatorsAreReplaced asks the
 * dynamic linker whether operator new resolves to this file's definition.
 */
#include "AllocationCounter.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace kirvanehost::allocations
{
namespace
{
// Per-thread, so turning counting on affects only the calling thread; calls made while it is off
// cost only this test in note.
thread_local bool counting = false;
std::atomic<long> news { 0 }, deletes { 0 };
std::atomic<int> recorded { 0 };
std::array<Call, maxRecorded> calls;

void note (bool isNew, std::size_t size, const void* caller) noexcept
{
    if (! counting)
        return;

    (isNew ? news : deletes).fetch_add (1);
    // Every counted call claims a slot, even past the array's end, so recorded can exceed
    // maxRecorded and is clamped by its readers: after 16390 counted calls, recorded is 16390 and
    // read lists the first 16384.
    const int slot = recorded.fetch_add (1);
    if (slot < maxRecorded)
        calls[(size_t) slot] = { isNew, size, caller };
}
} // namespace

void start() { counting = true; }
void stop() { counting = false; }

Tally read()
{
    Tally t;
    t.news = news.load();
    t.deletes = deletes.load();
    const int n = recorded.load() < maxRecorded ? recorded.load() : maxRecorded;
    t.calls.assign (calls.begin(), calls.begin() + n);
    return t;
}

int recordedSoFar()
{
    return recorded.load() < maxRecorded ? recorded.load() : maxRecorded;
}

// The call array is not cleared; read copies only entries below the index, and those are rewritten
// after a reset before they can be read.
void reset()
{
    news = 0;
    deletes = 0;
    recorded = 0;
}

bool operatorsAreReplaced()
{
#if defined(__linux__)
    // The plug-in binds operator new through the global scope, where the executable's
    // exported definition comes first.
    void* (*ours) (std::size_t) = &::operator new;
    // RTLD_DEFAULT searches in global lookup order, so a match means the executable's definition
    // is the one every loaded module reaches.
    return dlsym (RTLD_DEFAULT, "_Znwm") == reinterpret_cast<void*> (ours);
#else
    return false; // a Windows DLL links its own allocator; nothing of ours reaches it
#endif
}
} // namespace kirvanehost::allocations

#if defined(__linux__)
// The caller's address is taken in each operator itself, so it points into the code
// that called it.
namespace
{
// Size 0 becomes 1 so each allocation yields its own pointer. aligned_alloc wants the size to be a
// multiple of the alignment: 100 bytes at alignment 64 rounds to (100+63)/64*64 = 128.
void* allocate (std::size_t size, std::size_t alignment, const void* caller) noexcept
{
    kirvanehost::allocations::note (true, size, caller);
    if (size == 0)
        size = 1;
    if (alignment <= alignof (std::max_align_t))
        return std::malloc (size);
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment, const void* caller)
{
    if (void* p = allocate (size, alignment, caller))
        return p;
    throw std::bad_alloc();
}

void release (void* p, std::size_t size, const void* caller) noexcept
{
    // Null deletes are neither counted nor passed to free.
    if (p == nullptr)
        return;
    kirvanehost::allocations::note (false, size, caller);
    // free serves both the malloc and the aligned_alloc paths, so aligned and plain deletes share
    // this one release.
    std::free (p);
}

// Passing this alignment to the plain forms sends them down allocate's malloc path.
constexpr std::size_t plain = alignof (std::max_align_t);
} // namespace

void* operator new (std::size_t n) { return allocateOrThrow (n, plain, __builtin_return_address (0)); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n, plain, __builtin_return_address (0)); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, plain, __builtin_return_address (0)); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, plain, __builtin_return_address (0)); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a, __builtin_return_address (0)); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a, __builtin_return_address (0)); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a, __builtin_return_address (0)); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a, __builtin_return_address (0)); }

// Forms that are not told a size record 0, so the sizes recorded for deletes do not always match
// their news.
void operator delete (void* p) noexcept { release (p, 0, __builtin_return_address (0)); }
void operator delete[] (void* p) noexcept { release (p, 0, __builtin_return_address (0)); }
void operator delete (void* p, std::size_t n) noexcept { release (p, n, __builtin_return_address (0)); }
void operator delete[] (void* p, std::size_t n) noexcept { release (p, n, __builtin_return_address (0)); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p, 0, __builtin_return_address (0)); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p, 0, __builtin_return_address (0)); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, 0, __builtin_return_address (0)); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, 0, __builtin_return_address (0)); }
void operator delete (void* p, std::size_t n, std::align_val_t) noexcept { release (p, n, __builtin_return_address (0)); }
void operator delete[] (void* p, std::size_t n, std::align_val_t) noexcept { release (p, n, __builtin_return_address (0)); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, 0, __builtin_return_address (0)); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, 0, __builtin_return_address (0)); }
#endif
