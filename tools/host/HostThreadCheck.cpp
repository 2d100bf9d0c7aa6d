/*
 * Captures JUCE's assertions through a logger shared by the whole process, and counts on which
 * thread a hosted processor reports its parameter changes and gestures. Call installAssertionLog
 * first; each check notes how many hosting assertions already existed, so report lists only the
 * later ones.
 */
#include "HostThreadCheck.h"

#include <iostream>

namespace kirvanehost
{
namespace
{
class AssertionLog : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure in "))
        {
            const juce::ScopedLock sl (lock);
            // Keeps only the text after the prefix, so hostingAssertions can match the file name
            // at its start.
            assertions.add (message.fromFirstOccurrenceOf ("JUCE Assertion failure in ", false, false));
            return;
        }
        std::cerr << message << std::endl;
    }

    juce::StringArray taken() const
    {
        const juce::ScopedLock sl (lock);
        return assertions;
    }

private:
    juce::CriticalSection lock;
    juce::StringArray assertions;
};

AssertionLog& assertionLog()
{
    static auto* log = new AssertionLog(); // kept to the very end: JUCE may log while it shuts down
    return *log;
}
} // namespace

void installAssertionLog()
{
    juce::Logger::setCurrentLogger (&assertionLog());
}

juce::StringArray hostingAssertions()
{
    juce::StringArray result;
    // Filtering by file means assertions from other parts of JUCE never fail the check.
    for (const auto& a : assertionLog().taken())
        if (a.startsWith ("juce_VST3PluginFormat.cpp:"))
            result.add (a);
    return result;
}

HostThreadCheck::HostThreadCheck (juce::AudioProcessor& hosted)
    : processor (hosted), assertionsBefore (hostingAssertions().size())
{
    processor.addListener (this);
}

HostThreadCheck::~HostThreadCheck()
{
    processor.removeListener (this);
}

// If no MessageManager exists, the call counts as elsewhere.
void HostThreadCheck::heard()
{
    (juce::MessageManager::existsAndIsCurrentThread() ? onMessageThread : elsewhere) += 1;
}

bool HostThreadCheck::report() const
{
    const auto all = hostingAssertions();
    juce::StringArray late;
    // Assertions are only appended. For example, with 2 before and 5 now, the last 3 are reported.
    for (int i = assertionsBefore; i < all.size(); ++i)
        late.add (all[i]);

    std::cout << "plug-in edits and host re-reads: " << onMessageThread.load() << " on the host's message thread, "
              << elsewhere.load() << " on other threads\n";
    std::cout << "JUCE hosting checks that failed (restartComponent off the message thread and others): "
              << (late.isEmpty() ? juce::String ("none") : late.joinIntoString (", ")) << "\n";
    return elsewhere == 0 && late.isEmpty();
}
} // namespace kirvanehost
