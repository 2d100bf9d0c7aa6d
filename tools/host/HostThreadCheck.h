#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kirvanehost
{
// Checks that a hosted VST3 plug-in calls its host on the thread the host expects: VST3
// wants every edit (beginEdit, performEdit, endEdit) and restartComponent on the host's
// UI thread, here the message thread.
// - Edits: JUCE's hosting turns each one into a change or gesture of the hosted parameter,
//   made on the calling thread, which the check hears as the processor's listener. The
//   host that uses it sets parameters without notifying (as a validator does), so every
//   change it hears came from the plug-in or from the host re-reading the plug-in's values
//   on its message thread.
// - restartComponent: JUCE's hosting defers a call made on another thread to its message
//   thread and asserts on it; the tool logs JUCE's assertions (JUCE_LOG_ASSERTIONS), and
//   the check counts those from JUCE's VST3 hosting.
class HostThreadCheck : private juce::AudioProcessorListener
{
public:
    explicit HostThreadCheck (juce::AudioProcessor& hosted);
    ~HostThreadCheck() override;

    // Prints what was seen; true when every call came on the expected thread.
    bool report() const;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { heard(); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { heard(); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { heard(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void heard();

    juce::AudioProcessor& processor;
    std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
    int assertionsBefore = 0;
};

// Installs the tool's logger: JUCE's assertions are recorded (not printed), everything
// else goes to standard error as before.
void installAssertionLog();
// The assertions from JUCE's VST3 hosting logged so far ("juce_VST3PluginFormat.cpp:LINE").
juce::StringArray hostingAssertions();
} // namespace kirvanehost
