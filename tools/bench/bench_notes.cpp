// Cost of showing release notes on the update card, by shape: a fresh checker over a
// 960 x 600 host takes a result that offers an update with these notes (the card sets
// and lays out its notes box) and the host is drawn once. A list can carry notes of up
// to about 1 MiB; every shape should cost about what words of the same length do.

#include "editor/LookAndFeel.h"
#include "update/UpdateChecker.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zevavorevi::update;

// JUCE's GUI stays up until the process ends (see bench_face.cpp).
void initialiseJuce()
{
    static bool done = false;
    if (! done)
        juce::initialiseJuce_GUI();
    done = true;
}

juce::String repeatedUpTo (const juce::String& item, int characters)
{
    return juce::String::repeatedString (item, characters / juce::jmax (1, item.length()));
}

juce::String word (int characters) { return juce::String::repeatedString ("x", characters); }
juce::String words (int characters) { return repeatedUpTo ("words ", characters); }

juce::String notesShape (int which)
{
    switch (which)
    {
        case 0:
            return word (8000);
        case 1:
            return word (32000);
        case 2:
            return word (780000);
        case 3:
            return words (8000);
        case 4:
            return words (32000);
        case 5:
            return words (780000);
        case 6:
            return repeatedUpTo ("\n", 1048000);
        case 7:
            return repeatedUpTo ("- fixed a thing\n", 1048000);
        case 8:
            // CJK has no spaces: a paragraph of it is one word; three bytes a character.
            return repeatedUpTo (juce::String::fromUTF8 ("\xe6\x96\xb0\xe7\x89\x88\xe6\x9c\xac"), 260000);
        case 9:
            // A base letter and a combining acute accent, 780 KB of them.
            return repeatedUpTo (juce::String::fromUTF8 ("e\xcc\x81"), 520000);
        case 10:
            return repeatedUpTo ("\t", 1048000);
        case 11:
            return repeatedUpTo ("a\n", 1048000);
        default:
            return repeatedUpTo ("a ", 1048000);
    }
}

const char* const shapeNames[] = { "one word, 8000", "one word, 32000", "one word, 780 KB", "words, 8000",
                                   "words, 32000", "words, 780 KB", "1 MiB of line breaks", "1 MiB of short lines",
                                   "CJK, 780 KB", "combining marks, 780 KB", "1 MiB of tabs",
                                   "1 MiB of one-letter lines", "1 MiB of one-letter words" };

struct Host : public juce::Component
{
    Host()
    {
        setLookAndFeel (&look);
        setSize (960, 600);
    }

    ~Host() override { setLookAndFeel (nullptr); }

    vesk::LookAndFeel look { vesk::embeddedFonts() };
};

void BM_UpdateCardNotes (benchmark::State& state)
{
    initialiseJuce();
    const auto which = (int) state.range (0);
    state.SetLabel (shapeNames[which]);

    UpdateChecker::CheckResult offer;
    offer.kind = UpdateChecker::CheckResult::Kind::available;
    offer.currentVersion = { 1, 0, 0 };
    offer.product.name = "Tavelorn Kirvane";
    offer.product.version = { 1, 1, 0 };
    offer.product.notes = notesShape (which);
    offer.platform = { "https://dl.kel.example/k.run", 45600000, juce::String::repeatedString ("a", 64), {} };

    Host host;
    juce::Image frame (juce::Image::RGB, host.getWidth(), host.getHeight(), true);

    for (auto _ : state)
    {
        UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
        checker.applyCheckResult (offer, platformKey(), std::nullopt);
        juce::Graphics g (frame);
        host.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelData());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) offer.product.notes.getNumBytesAsUTF8());
}
} // namespace

BENCHMARK (BM_UpdateCardNotes)->DenseRange (0, 12)->Unit (benchmark::kMillisecond);
