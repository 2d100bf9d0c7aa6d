#include "processor/ModulePin.h"

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace krvn
{
namespace
{
// Data of this module's own, by whose address the module is found.
const char moduleMarker = 0;

// On Linux glibc never unloads the module as built (its STB_GNU_UNIQUE symbols mark it
// so); the flag keeps that so for a build without them. A program that links the code
// itself is never unloaded.
void pinThisModule()
{
#if defined(_WIN32)
    HMODULE module = nullptr;
    ::GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR> (&moduleMarker), &module);
#else
    Dl_info info {};

    if (::dladdr (&moduleMarker, &info) != 0 && info.dli_fname != nullptr)
        if (auto* handle = ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose (handle);
#endif
}
} // namespace

void keepModuleLoaded()
{
    static std::once_flag pinned;
    std::call_once (pinned, pinThisModule);
}
} // namespace krvn
