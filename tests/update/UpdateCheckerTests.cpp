#include "editor/LookAndFeel.h"
#include "tests/update/UpdateTestSupport.h"

#include <gtest/gtest.h>

using namespace zevavorevi::update;
using updatetest::Access;
using updatetest::State;
using Kind = UpdateChecker::CheckResult::Kind;

namespace
{
struct Shown
{
    juce::String title, message, primary, secondary;
    bool notes, bar;
};

Shown shown (const UpdateChecker& checker)
{
    auto* o = Access::overlay (checker);
    return { o->title.isVisible() ? o->title.getText() : juce::String(),
             o->message.isVisible() ? o->message.getText() : juce::String(),
             o->primary.isVisible() ? o->primary.getButtonText() : juce::String(),
             o->secondary.isVisible() ? o->secondary.getButtonText() : juce::String(),
             o->notes.isVisible(), o->bar.isVisible() };
}

UpdateChecker::CheckResult result (Kind kind, const juce::String& name = "Tavelorn Kirvane", const juce::String& minOs = {})
{
    UpdateChecker::CheckResult r;
    r.kind = kind;
    r.currentVersion = { 1, 0, 0 };

    if (kind != Kind::notListed)
    {
        r.product.name = name;
        r.product.version = { 1, 1, 0 };
        r.product.notes = "";
    }

    if (kind == Kind::available || kind == Kind::needsNewerOs)
        r.platform = { "https://dl.kel.example/k.run", 45600000, juce::String::repeatedString ("a", 64), minOs };

    return r;
}
} // namespace

TEST (UpdateChecker, AVersionThatDoesNotParseFailsWithoutARequest)
{
    juce::Component host;
    host.setSize (960, 600);
    UpdateChecker checker ("KirvaneEffect", "1.0.0-dev", host, nullptr);
    checker.checkForUpdates();

    EXPECT_EQ (Access::state (checker), State::failed);
    EXPECT_FALSE (Access::hasJob (checker));
    EXPECT_EQ (Access::jobId (checker), 0);
    const auto s = shown (checker);
    EXPECT_EQ (s.title, "Couldn't check for updates");
    EXPECT_EQ (s.message, "This build's version (1.0.0-dev) is not a version number.");
    EXPECT_EQ (s.primary, "Open download page");
    EXPECT_EQ (s.secondary, "Close");
    EXPECT_EQ (Access::overlay (checker)->getParentComponent(), &host);
    EXPECT_EQ (Access::overlay (checker)->getBounds(), host.getLocalBounds());

    checker.dismiss();
    EXPECT_EQ (Access::state (checker), State::idle);
    EXPECT_FALSE (Access::overlay (checker)->isVisible());
}

TEST (UpdateChecker, CheckResultsBecomeTheirStatesAndTexts)
{
    struct Case
    {
        const char* what;
        UpdateChecker::CheckResult r;
        std::optional<std::vector<int>> os;
        State state;
        Shown expected;
    };
    const std::vector<Case> cases {
        { "not listed", result (Kind::notListed), std::nullopt, State::upToDate, { "You're up to date (1.0.0)", "There is no newer version of this plug-in.", "OK", "", false, false } },
        { "up to date", result (Kind::upToDate), std::nullopt, State::upToDate, { "You're up to date (1.0.0)", "There is no newer version of Tavelorn Kirvane.", "OK", "", false, false } },
        { "available", result (Kind::available), std::nullopt, State::available, { "Version 1.1.0 is available", "You have 1.0.0. What's new:", "Download and install", "Later", true, false } },
        { "no installer", result (Kind::noInstaller), std::nullopt, State::failed, { "Version 1.1.0 is available", "There is no installer for " + systemName() + " in this update yet. Please get it from the download page.", "Open download page", "Close", false, false } },
        { "newer system, known", result (Kind::needsNewerOs, "K", "6.1"), std::vector<int> { 5, 10, 2 }, State::failed, { "Version 1.1.0 needs a newer " + systemName(), "It needs " + systemName() + " 6.1 or later, and this computer has 5.10.2. The version you have keeps working.", "Open download page", "Close", false, false } },
        { "newer system, unknown", result (Kind::needsNewerOs, "K", "6.1"), std::nullopt, State::failed, { "Version 1.1.0 needs a newer " + systemName(), "It needs " + systemName() + " 6.1 or later. The version you have keeps working.", "Open download page", "Close", false, false } },
    };

    for (const auto& c : cases)
    {
        juce::Component host;
        host.setSize (960, 600);
        UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
        checker.applyCheckResult (c.r, platformKey(), c.os);

        EXPECT_EQ (Access::state (checker), c.state) << c.what;
        const auto s = shown (checker);
        EXPECT_EQ (s.title, c.expected.title) << c.what;
        EXPECT_EQ (s.message, c.expected.message) << c.what;
        EXPECT_EQ (s.primary, c.expected.primary) << c.what;
        EXPECT_EQ (s.secondary, c.expected.secondary) << c.what;
        EXPECT_EQ (s.notes, c.expected.notes) << c.what;
        EXPECT_EQ (s.bar, c.expected.bar) << c.what;

        if (c.expected.notes)
        {
            EXPECT_EQ (Access::overlay (checker)->notes.getText(), "(No release notes.)");
        }
    }
}

TEST (UpdateOverlay, CardLayoutAndProgressLine)
{
    juce::Component host;
    host.setSize (960, 600);
    UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
    checker.applyCheckResult (result (Kind::available), platformKey(), std::nullopt);
    auto* o = Access::overlay (checker);

    // The card is 460 wide and centred; the primary button stands at the inner right edge.
    EXPECT_EQ (o->card.getWidth(), 460);
    EXPECT_EQ (o->card.getCentreX(), 480);
    EXPECT_EQ (o->primary.getRight(), o->card.getRight() - 22);
    EXPECT_EQ (o->primary.getHeight(), 34);
    EXPECT_EQ (o->secondary.getRight(), o->primary.getX() - 10);
    EXPECT_GE (o->notes.getHeight(), 48);

    // A lone secondary button keeps the gap of 10 from the inner edge.
    Access::setState (checker, State::downloading);
    Access::setProgress (checker, 1234567, 45600000);
    o->refresh();
    EXPECT_FALSE (o->primary.isVisible());
    EXPECT_EQ (o->secondary.getRight(), o->card.getRight() - 22 - 10);
    EXPECT_EQ (o->progressLine.getText(), "1.2 of 45.6 MB");
    EXPECT_DOUBLE_EQ (o->bar.value, 1234567.0 / 45600000.0);
    EXPECT_EQ (o->title.getText(), juce::String ("Downloading Tavelorn Kirvane 1.1.0") + juce::String::charToString (0x2026));

    Access::setState (checker, State::verifying);
    o->refresh();
    EXPECT_EQ (o->bar.value, -1.0);
    EXPECT_EQ (o->progressLine.getText(), juce::String ("Checking size and checksum") + juce::String::charToString (0x2026));
    EXPECT_FALSE (o->primary.isVisible() || o->secondary.isVisible());

    // Escape is ignored while verifying, and dismisses otherwise.
    EXPECT_TRUE (o->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (Access::state (checker), State::verifying);
    Access::setState (checker, State::upToDate);
    o->refresh();
    EXPECT_TRUE (o->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (Access::state (checker), State::upToDate);
    EXPECT_TRUE (o->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (Access::state (checker), State::idle);
    EXPECT_FALSE (o->isVisible());

    // A small editor: the card keeps 16 pixels to each edge.
    host.setSize (300, 120);
    checker.applyCheckResult (result (Kind::available), platformKey(), std::nullopt);
    EXPECT_EQ (o->getBounds(), host.getLocalBounds());
    EXPECT_EQ (o->card, juce::Rectangle<int> (16, 16, 268, 88));
}

namespace
{
// A host with the editor's look, as the card sits over the editor.
struct LookedHost : public juce::Component
{
    LookedHost()
    {
        setLookAndFeel (&look);
        setSize (960, 600);
    }

    ~LookedHost() override { setLookAndFeel (nullptr); }

    vesk::LookAndFeel look { vesk::embeddedFonts() };
};

bool isWordCharacter (juce::juce_wchar c) { return c != 0 && ! juce::CharacterFunctions::isWhitespace (c); }

// The shown text is the notes with line breaks added inside words only, never before a
// combining accent or after a joiner; nothing else is added, changed or left out.
testing::AssertionResult brokenInsideWordsOnly (const juce::String& notes, const juce::String& shown)
{
    auto o = notes.getCharPointer();
    juce::juce_wchar previous = 0;
    int index = 0;

    for (auto s = shown.getCharPointer(); ! s.isEmpty(); ++index)
    {
        const auto c = s.getAndAdvance();

        if (*o == c)
        {
            previous = o.getAndAdvance();
            continue;
        }

        if (c != '\n' || ! isWordCharacter (previous) || ! isWordCharacter (*o))
            return testing::AssertionFailure() << "shown text differs at " << index;

        if ((*o >= 0x300 && *o <= 0x36f) || previous == 0x200d)
            return testing::AssertionFailure() << "a line starts inside a character at " << index;
    }

    if (! o.isEmpty())
        return testing::AssertionFailure() << "the shown text ends early";

    return testing::AssertionSuccess();
}

// Every word of the notes box lies on one line of it, so none runs past its edge and
// the box never has to cut one itself.
testing::AssertionResult everyWordOnOneLine (const juce::TextEditor& box)
{
    const auto text = box.getText();
    const auto lineHeight = juce::roundToInt (box.getFont().getHeight());
    int start = -1;

    for (int i = 0; i <= text.length(); ++i)
    {
        const auto inWord = i < text.length() && isWordCharacter (text[i]);

        if (inWord && start < 0)
            start = i;

        if (! inWord && start >= 0)
        {
            const auto bounds = box.getTextBounds ({ start, i }).getBounds();

            if (bounds.getHeight() > lineHeight + 1 || bounds.getRight() > box.getWidth())
                return testing::AssertionFailure() << "the word at " << start << " takes " << bounds.toString().toStdString();

            start = -1;
        }
    }

    return testing::AssertionSuccess();
}

void saveSnapshot (juce::Component& host, const juce::String& name)
{
    const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("KIRVANE_UPDATE_SCREENSHOTS", {}));
    if (folder == juce::File())
        return;
    folder.createDirectory();
    const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    folder.getChildFile (name + ".png").deleteFile();
    juce::FileOutputStream out (folder.getChildFile (name + ".png"));
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST (UpdateOverlay, NotesOfAnyShapeShowWholeAndWithinTheBox)
{
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const auto x = [] (const juce::String& item, int times) { return juce::String::repeatedString (item, times); };

    struct Case
    {
        const char* what;
        juce::String notes;
        std::optional<bool> broken; // none: depends on whether the font draws them
    };
    const std::vector<Case> cases {
        { "one long word", x ("x", 4000), true },
        { "a long link in a sentence", "Details: https://dl.kel.example/" + x ("a1B2", 400) + " (mirror).", true },
        { "CJK without spaces", x (utf8 ("\xe6\x96\xb0\xe7\x89\x88\xe6\x9c\xac"), 600), std::nullopt },
        { "combining accents", x (utf8 ("e\xcc\x81"), 1200), true },
        { "zero-width space and joiner in a word", x (utf8 ("ab\xe2\x80\x8b"
                                                            "cd\xe2\x80\x8d"),
                                                      450),
          true },
        { "noncharacters and private use", x (utf8 ("\xef\xbf\xbf\xf4\x8f\xbf\xbf\xee\x80\x80"), 800), std::nullopt },
        { "right-to-left", x (utf8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"), 600), true },
        { "long words between tabs and CR LF", "one\r\n" + x ("z", 2500) + "\t\t" + x ("y", 2500) + "\r\nend", true },
        { "short lines", x ("- fixed a thing\n", 300), false },
        { "words", x ("words ", 700), false },
        { "line breaks", x ("\n", 2000), false },
    };

    for (const auto& c : cases)
    {
        LookedHost host;
        UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
        auto r = result (Kind::available);
        r.product.notes = c.notes;
        checker.applyCheckResult (r, platformKey(), std::nullopt);
        auto* o = Access::overlay (checker);
        ASSERT_TRUE (o->notes.isVisible()) << c.what;

        // The editor's usual size, then a small one: the card narrows and the notes follow.
        for (const auto width : { 960, 400 })
        {
            host.setSize (width, 600);
            // The box keeps a CR LF as one line break.
            const auto notes = c.notes.replace ("\r\n", "\n");
            const auto shown = o->notes.getText();
            EXPECT_TRUE (brokenInsideWordsOnly (notes, shown)) << c.what << " at " << width;
            if (c.broken.has_value())
                EXPECT_EQ (shown != notes, *c.broken) << c.what << " at " << width;
            EXPECT_TRUE (everyWordOnOneLine (o->notes)) << c.what << " at " << width;

            if (c.broken != false)
                saveSnapshot (host, "notes " + juce::String (c.what) + " " + juce::String (width));
        }
    }
}

TEST (UpdateOverlay, NotesPastTheMostLinesSayTheRestIsOnTheDownloadPage)
{
    const auto lines = [] (int count) { return juce::String::repeatedString ("line\n", count); };
    const auto rest = juce::String ("\n\nThe rest of these notes is on the download page: ");

    struct Case
    {
        juce::String notes, page, shown;
    };
    const std::vector<Case> cases {
        { lines (6000), "https://kel.example/kirvane", lines (4999) + "line" + rest + "https://kel.example/kirvane" },
        { lines (200000), "http://kel.example/kirvane", lines (4999) + "line" + rest + makerHomePage() },
        { juce::String::repeatedString ("\r", 9000), "", juce::String::repeatedString ("\r", 4999) + rest + makerHomePage() },
        { lines (4999) + "last", "https://kel.example/kirvane", lines (4999) + "last" },
    };

    for (const auto& c : cases)
    {
        LookedHost host;
        UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
        auto r = result (Kind::available);
        r.product.notes = c.notes;
        r.product.page = c.page;
        checker.applyCheckResult (r, platformKey(), std::nullopt);
        // The box keeps a CR LF as one line break.
        auto& notes = Access::overlay (checker)->notes;
        EXPECT_EQ (notes.getText(), c.shown.replace ("\r\n", "\n")) << c.page;

        if (&c == &cases.front())
        {
            notes.moveCaretToEnd();
            saveSnapshot (host, "notes past the most lines, at their end");
        }
    }
}

namespace
{
// A stand-in installer in a fresh download folder: on Windows the small program built
// beside the tests, elsewhere a shell script; either leaves installer-ran.txt beside itself.
juce::File placeInstaller (const juce::File& folder)
{
#if JUCE_WINDOWS
    const auto installer = folder.getChildFile ("KirvaneEffect-test-1.1.0" + installerSuffix());
    juce::File (KIRVANE_TEST_INSTALLER).copyFileTo (installer);
#else
    const auto installer = folder.getChildFile ("KirvaneEffect-test-1.1.0" + installerSuffix());
    // Started from its open file, a script's $0 names that file, not the folder: the marker's place is written in.
    const juce::String script = "#!/bin/sh\necho started > '" + folder.getChildFile ("installer-ran.txt").getFullPathName() + "'\n";
    installer.replaceWithData (script.toRawUTF8(), script.getNumBytesAsUTF8());
#endif
    return installer;
}

UpdateChecker::Platform describe (const juce::File& installer)
{
    juce::MemoryBlock bytes;
    installer.loadFileAsData (bytes);
    return { "https://dl.kel.example/setup", (juce::int64) bytes.getSize(), updatetest::sha256Hex (bytes), {} };
}
} // namespace

TEST (UpdateInstaller, StartsOnlyWhenTheCheckBeforeStartingPasses)
{
    const auto folder = makeDownloadFolder ("KirvaneEffect-test");
    const auto installer = placeInstaller (folder);
    ASSERT_TRUE (installer.existsAsFile());
    const auto marker = folder.getChildFile ("installer-ran.txt");

    juce::Component host;
    host.setSize (960, 600);

    {
        // Changed after the download was verified: deleted with its folder, never started.
        UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
        auto platform = describe (installer);
        platform.sha256 = juce::String::repeatedString ("0", 64);
        Access::readyToInstall (checker, installer, platform);
        checker.performPrimaryAction();
        EXPECT_EQ (Access::state (checker), State::verifying);
        ASSERT_TRUE (updatetest::waitFor ([&] { return Access::state (checker) != State::verifying; }, 20000));
        EXPECT_EQ (Access::state (checker), State::failed);
        EXPECT_EQ (Access::errorTitle (checker), "The download could not be verified");
        EXPECT_FALSE (folder.exists());
        EXPECT_EQ (Access::installerPath (checker), juce::File());
    }

    folder.createDirectory();
    const auto again = placeInstaller (folder);

    {
        UpdateChecker checker ("KirvaneEffect", "1.0.0", host, nullptr);
        Access::readyToInstall (checker, again, describe (again));
        EXPECT_FALSE (marker.exists());
        checker.performPrimaryAction();
        ASSERT_TRUE (updatetest::waitFor ([&] { return Access::state (checker) != State::verifying; }, 20000));
        EXPECT_EQ (Access::state (checker), State::installerOpen) << Access::errorMessage (checker);
        EXPECT_TRUE (updatetest::waitFor ([&] { return marker.existsAsFile(); }, 20000)) << "the installer did not run";
    }

    folder.deleteRecursively();
}
