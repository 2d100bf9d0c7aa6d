// A program that links the update checker and quits the way a host's process does
// right after its editor closed: it starts a check (or, given "download", a download
// of what the check offers), closes the checker while the job is held, prints "closed",
// then shuts JUCE down, prints whether a job still runs, and returns from main, so
// static data is destroyed while whatever the cancelled job still does goes on. The
// end-to-end test runs it inside its namespace and times the quit.
//
//   update_quit_probe check|download <milliseconds to let the job run before closing>
#include "tests/update/UpdateTestSupport.h"

#include <iostream>

using namespace zevavorevi::update;
using updatetest::Access;
using updatetest::State;

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "check");
    const auto holdMs = argc > 2 ? juce::String (argv[2]).getIntValue() : 1500;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        juce::Component host;
        host.setSize (960, 600);
        auto checker = std::make_unique<UpdateChecker> ("KirvaneEffect", "1.0.0", host, nullptr);
        checker->checkForUpdates();

        if (mode == "download")
        {
            if (! updatetest::waitFor ([&] { return Access::state (*checker) == State::available; }, 15000))
                return 2;

            checker->startDownload();

            if (! updatetest::waitFor ([&] { return Access::bytesDone (*checker) > 0; }, 15000))
                return 3;
        }

        updatetest::pump (holdMs);
        const auto held = Access::state (*checker);
        checker.reset();
        std::cout << "closed in state " << static_cast<int> (held) << std::endl;
    }

    std::cout << "jobs left running after shutdown: " << (waitForReleasedJobs (0) ? "no" : "yes") << std::endl;
    return 0;
}
