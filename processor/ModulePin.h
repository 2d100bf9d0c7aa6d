#pragma once

namespace krvn
{
// Keeps this module loaded until the process ends. For threads that may still run in
// its code after the host has let go of the last instance (an update job ending, a
// dialog the musician has not closed yet), since the host may unload the module then.
// Any number of calls, from any thread.
void keepModuleLoaded();
} // namespace krvn
