#include <juce_gui_basics/juce_gui_basics.h>

#include "HostCommands.h"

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
        const auto args = getCommandLineParameterArray();
        juce::MessageManager::callAsync ([this, args] {
            const int code = kirvanehost::runCommand (args);
            setApplicationReturnValue (code);
            quit();
        });
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}
};

START_JUCE_APPLICATION (HostApplication)
