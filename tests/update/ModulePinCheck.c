/* Loads the module built from ModulePinLibrary.cpp, lets it run one update job, and
   unloads it as a host does once its last instance is gone: the module must stay
   mapped, since the job's threads may still run in its code after the job ended. */
#include <stdio.h>
#include <windows.h>

int main (void)
{
    HMODULE module = LoadLibraryA (KIRVANE_PIN_MODULE);
    if (module == NULL)
    {
        printf ("could not load %s\n", KIRVANE_PIN_MODULE);
        return 2;
    }

    typedef int (*RunOneJob) (void);
    RunOneJob run = (RunOneJob) (void*) GetProcAddress (module, "runOneJob");
    if (run == NULL || run() != 0)
    {
        printf ("the job did not run\n");
        return 3;
    }

    FreeLibrary (module);

    /* Whether the function's code still belongs to a loaded module. */
    HMODULE still = NULL;
    if (! GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              (LPCSTR) (void*) run, &still)
        || still != module)
    {
        printf ("the module was unloaded after its job\n");
        return 1;
    }

    printf ("the module stays loaded\n");
    return 0;
}
