#include <juce_gui_basics/juce_gui_basics.h>

#include "HostCommands.h"
#include "HostThreadCheck.h"

// A GUI application rather than a console one: JUCE then sets X up properly, which
// the editor screenshot needs under a bare X server.
class HostApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "kirvane_host"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // Run before the message loop starts, not from inside one of its callbacks:
        // commands then may run the loop themselves to let the plug-in's and the
        // host's message-thread work happen (JUCE's Linux loop breaks when it is
        // re-entered from a callback, and the application never quits).
        kirvanehost::installAssertionLog();
        setApplicationReturnValue (kirvanehost::runCommand (getCommandLineParameterArray()));
        quit();
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}
};

START_JUCE_APPLICATION (HostApplication)
