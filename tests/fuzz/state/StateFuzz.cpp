// Arbitrary bytes as a host's saved state. An input that starts with '<' is taken as
// XML text and wrapped the way the plug-in wraps its state, so mutations of the XML
// seeds reach the reader; anything else goes to setStateInformation as it is.
//
// Whatever the bytes: no crash, hang or sanitizer report. Refused data leaves the
// processor exactly as it was. Accepted data leaves every value finite and in range,
// both histories empty, and a state that saves, restores into another processor and
// saves again byte for byte.

#include "processor/PluginProcessor.h"
#include "processor/UntrustedXml.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Harness
{
    Harness() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    juce::ScopedJuceInitialiser_GUI juce;
    KRVNProcessor processor, mirror;
};

Harness* harness = nullptr;

void require (bool condition)
{
    if (! condition)
        std::abort();
}

juce::MemoryBlock save (KRVNProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

bool inRange (float v) { return std::isfinite (v) && v >= 0.0f && v <= 1.0f; }

juce::String everything (KRVNProcessor& p)
{
    const auto& h = p.undoHistory;
    return save (p).toBase64Encoding() + "|" + juce::String ((int) h.undoStack.size()) + "/"
           + juce::String ((int) h.redoStack.size()) + "/" + juce::String ((int) p.otherSlotHistory.undo.size());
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
    auto& p = harness->processor;

    juce::MemoryBlock blob;
    if (size > 0 && data[0] == '<')
    {
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) size);
        out.write (data, size);
        out.writeByte (0);
    }
    else
    {
        blob.append (data, size);
    }

    // Give the histories something to lose, so a refused state can be seen keeping them.
    p.undoHistory.pushUndoStep();
    p.copyAToB();

    const auto before = everything (p);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto xml = krvn::xmlFromPluginBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr || ! xml->hasTagName ("KirvaneEffect"))
    {
        require (everything (p) == before);
        return 0;
    }

    for (auto* parameter : p.getParameters())
        require (inRange (parameter->getValue()));
    for (float v : p.otherSlot.values)
        require (inRange (v));
    require (p.otherSlot.values.empty() || (int) p.otherSlot.values.size() == p.getParameters().size());
    require (p.currentProgram >= 0 && p.currentProgram < p.getNumPrograms());
    require (p.compareSlot == 0 || p.compareSlot == 1);
    require (p.undoHistory.findUndoTarget() < 0 && p.undoHistory.redoStack.empty() && p.otherSlotHistory.undo.empty());

    auto& mirror = harness->mirror;
    const auto saved = save (p);
    mirror.setStateInformation (saved.getData(), (int) saved.getSize());
    require (save (mirror) == saved);
    require (mirror.midiLearn.getMappings() == p.midiLearn.getMappings());
    require (mirror.otherSlot == p.otherSlot);
    return 0;
}
