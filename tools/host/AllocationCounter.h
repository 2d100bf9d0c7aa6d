#pragma once

#include <cstddef>
#include <vector>

// Counts the calls to operator new and delete that a thread makes while counting is on.
// The host tool replaces the global operators and exports them (see CMakeLists.txt), so
// the plug-in's own calls resolve to them too and are counted with the host's.
namespace kirvanehost::allocations
{
struct Call
{
    bool isNew = true;
    std::size_t size = 0;         // 0 for a delete that was not told its size
    const void* caller = nullptr; // the return address into the code that called the operator
};

struct Tally
{
    long news = 0, deletes = 0;
    std::vector<Call> calls; // the first calls, in order (at most maxRecorded)
};

inline constexpr int maxRecorded = 16384;

// Whether the operators in use are this tool's (on platforms where they can be exported).
bool operatorsAreReplaced();

// Counting on the calling thread only; start and stop allocate nothing themselves.
void start();
void stop();

// Everything counted since the last reset, on any thread that counted.
Tally read();
int recordedSoFar(); // how many calls read() would list, without allocating
void reset();
} // namespace kirvanehost::allocations
