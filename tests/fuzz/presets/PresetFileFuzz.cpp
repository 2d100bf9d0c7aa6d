// Arbitrary bytes as a user preset file: reading must never crash or hang, a file
// that fails a check must leave the processor exactly as it was, and one that passes
// must leave every parameter finite and in range with "bypass" untouched. The same
// bytes as the editor's settings file give a window scale in range.

#include "editor/WindowScaleFile.h"
#include "processor/PluginProcessor.h"
#include "processor/UserPresets.h"
#include "tests/support/ScratchFolder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Harness
{
    Harness()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        folder = kirvanetest::makeScratchFolder ("kirvane-preset-fuzz");
        file = folder.getChildFile ("input.kirvanepreset");
    }

    ~Harness() { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder, file;
    KRVNProcessor processor;
};

Harness* harness = nullptr;

void require (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    std::atexit ([] { delete harness; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = *harness;
    auto& p = h.processor;
    require (h.file.replaceWithData (data, size));

    const float scale = readStoredWindowScale (h.file);
    require (scale >= 0.75f && scale <= 2.0f);

    const auto before = p.undoHistory.capture();
    const int programBefore = p.getCurrentProgram();
    const float bypassBefore = p.apvts.getParameter ("bypass")->getValue();

    std::unique_ptr<juce::XmlElement> xml;
    const auto read = readUserPresetFile (h.file, &xml);
    require (read.file == h.file);

    if (! read.ok)
    {
        require (xml == nullptr && read.message.startsWith ("\"input.kirvanepreset\" "));
        const auto load = loadUserPreset (p, h.file);
        require (! load.ok && load.message == read.message);
        require (p.undoHistory.capture() == before && p.getCurrentProgram() == programBefore);
        return 0;
    }

    require (xml != nullptr && read.message.isEmpty());
    require (p.applyUserPreset (*xml, "fuzz"));

    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        require (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
    }
    require (p.apvts.getParameter ("bypass")->getValue() == bypassBefore);
    require (p.getCurrentProgram() >= 0 && p.getCurrentProgram() < p.getNumPrograms());
    require (p.getUserPresetName() == "fuzz");

    // Keep the history short so every run starts from a comparable processor.
    if (p.undoHistory.undoStack.size() > 8)
        p.undoHistory.clear();
    return 0;
}
