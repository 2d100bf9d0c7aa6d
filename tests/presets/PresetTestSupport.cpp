#include "tests/presets/PresetTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace presettest
{
float plain (KRVNProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

std::array<float, 9> presetValues (KRVNProcessor& p)
{
    std::array<float, 9> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plain (p, presetIds[i]);
    return values;
}

void automate (KRVNProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void turn (KRVNProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
}

GestureCounter::GestureCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
GestureCounter::~GestureCounter() { processor.removeListener (this); }

ScratchFolder::ScratchFolder() : folder (kirvanetest::makeScratchFolder ("kirvane-presets-test")) {}

ScratchFolder::~ScratchFolder() { folder.deleteRecursively(); }

namespace
{
// The presets folder lives under the user's documents. Point HOME at a scratch
// folder for the whole run so no test can ever touch the real one.
// Windows takes the documents folder from the registry, not from HOME: there
// the tests run under wine, whose runner gives every run a scratch documents
// folder of its own (cmake/wine-run.sh.in).
class HomeInScratchFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
#if ! JUCE_WINDOWS
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        home = std::make_unique<ScratchFolder>();
        ::setenv ("HOME", home->folder.getFullPathName().toRawUTF8(), 1);
#endif
    }

    void TearDown() override
    {
#if ! JUCE_WINDOWS
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        home.reset();
#endif
    }

private:
    std::unique_ptr<ScratchFolder> home;
    juce::String previous;
};

[[maybe_unused]] auto* const homeEnvironment = ::testing::AddGlobalTestEnvironment (new HomeInScratchFolder);
} // namespace
} // namespace presettest
