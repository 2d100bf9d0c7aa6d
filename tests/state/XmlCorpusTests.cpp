// Every committed preset file, saved state and fuzz seed, with the answer its reader
// gives. A change of XML reader must leave each answer as it is.

#include <gtest/gtest.h>

#include "processor/UntrustedXml.h"
#include "processor/UserPresets.h"
#include "tests/support/SourceTree.h"

namespace
{
const juce::File root (kirvanetest::sourceTreeRoot());

// A state seed that starts with '<' is XML text that the state fuzz target wraps the way
// the plug-in wraps its state; anything else is a blob as a host hands it over.
bool stateAccepted (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    juce::MemoryBlock blob;
    if (data.getSize() > 0 && data[0] == '<')
    {
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) data.getSize());
        out.write (data.getData(), data.getSize());
        out.writeByte (0);
    }
    else
    {
        blob = data;
    }
    return krvn::xmlFromPluginBinary (blob.getData(), (int) blob.getSize()) != nullptr;
}

// The preset reader's message after the quoted file name, or "ok".
juce::String presetAnswer (const juce::File& file)
{
    const auto result = readUserPresetFile (file, nullptr);
    return result.ok ? juce::String ("ok") : result.message.fromFirstOccurrenceOf ("\" ", false, false);
}
} // namespace

TEST (XmlCorpus, StateSeedsKeepTheirAnswers)
{
    struct Case
    {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        { "tests/fuzz/state/corpus/a-active.state", true },
        { "tests/fuzz/state/corpus/b-active.state", true },
        { "tests/fuzz/state/corpus/b-active.xml", true },
        { "tests/fuzz/state/corpus/fresh.state", true },
        { "tests/fuzz/state/corpus/odd-mappings.state", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stateAccepted (root.getChildFile (c.path)), c.accepted) << c.path;
}

TEST (XmlCorpus, PresetFilesKeepTheirAnswers)
{
    const juce::String damaged ("is damaged or incomplete, so it was not loaded.");
    const juce::String noSettings ("has no Tavelorn Kirvane settings in it, so it was not loaded.");
    struct Case
    {
        const char* path;
        juce::String answer;
    };
    const Case cases[] = {
        { "tests/fuzz/presets/corpus/markup.kirvanepreset", "ok" },
        { "tests/fuzz/presets/corpus/minimal.kirvanepreset", "ok" },
        { "tests/fuzz/presets/corpus/odd-values.kirvanepreset", "ok" },
        { "tests/fuzz/presets/corpus/saved.kirvanepreset", "ok" },
        { "tests/presets/fixtures/Upper.KIRVANEPRESET", "ok" },
        { "tests/presets/fixtures/comment-after-root.kirvanepreset", "ok" },
        { "tests/presets/fixtures/empty.kirvanepreset", "is empty, so it was not loaded." },
        { "tests/presets/fixtures/entity-expansion.kirvanepreset", damaged },
        { "tests/presets/fixtures/instruction-in-element.kirvanepreset", damaged },
        { "tests/presets/fixtures/no-param.kirvanepreset", noSettings },
        { "tests/presets/fixtures/no-root-close.kirvanepreset", damaged },
        { "tests/presets/fixtures/odd-values.kirvanepreset", "ok" },
        { "tests/presets/fixtures/other-product-no-name.kirvanepreset", "is a preset for GlassEcho, so it was not loaded." },
        { "tests/presets/fixtures/other-product.kirvanepreset", "is a preset for Glass Echo, so it was not loaded." },
        { "tests/presets/fixtures/other-root.kirvanepreset", "is not a Tavelorn Kirvane preset, so it was not loaded." },
        { "tests/presets/fixtures/preset.xml", "is not a Tavelorn Kirvane preset. Tavelorn Kirvane presets end in .kirvanepreset." },
        { "tests/presets/fixtures/trailing-element.kirvanepreset", damaged },
        { "tests/presets/fixtures/truncated.kirvanepreset", damaged },
        { "tests/presets/fixtures/words-only.kirvanepreset", noSettings },
    };
    for (const auto& c : cases)
        EXPECT_EQ (presetAnswer (root.getChildFile (c.path)), c.answer) << c.path;
}
