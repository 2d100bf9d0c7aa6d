// A module of its own, as the plug-in is, that runs one update job to its end and lets
// go of it, then shuts JUCE down as a host's last instance does. ModulePinCheck.c loads
// it, calls runOneJob and unloads it.
#include "update/UpdateChecker.h"

#include <atomic>

extern "C" __declspec(dllexport) int runOneJob()
{
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    {
        juce::Component host;
        zevavorevi::update::UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
        std::atomic<bool> ran { false };
        checker.startJob ([&ran] (auto&) { ran = true; });

        for (int i = 0; i < 5000 && ! ran; ++i)
            juce::Thread::sleep (1);

        // The job's thread function has returned by now; the job counts as ended.
        juce::Thread::sleep (100);

        if (! ran)
            return 1;
    }

    juce::shutdownJuce_GUI();
    return 0;
}
