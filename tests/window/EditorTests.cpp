#include <gtest/gtest.h>

#include "editor/EmbeddedResources.h"
#include "editor/AlertText.h"
#include "editor/VeskEditor.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/UserPresets.h"

#if JUCE_LINUX
#include "HostFrame.h"
#include "PrivateDisplay.h"
#endif

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#if JUCE_WINDOWS
#define NOMINMAX
#include <windows.h>
#endif

// Reaches the editor's timer state, its members and its private callbacks, so the
// tests can step the frame timer with chosen elapsed times instead of sleeping.
struct VeskEditorTestAccess
{
    // One frame tick, as if elapsedMs had passed since the previous one.
    static void tick (VeskEditor& e, double elapsedMs)
    {
        if (e.lastTickMs > 0.0)
            e.lastTickMs = juce::Time::getMillisecondCounterHiRes() - elapsedMs;
        e.timerCallback();
    }

    static int interval (VeskEditor& e) { return e.getTimerInterval(); }
    static bool idle (VeskEditor& e) { return e.isIdle; }
    static int sunFrame (VeskEditor& e) { return e.sunView.frame; }
    static int logoFrame (VeskEditor& e) { return e.logoView.frame; }
    static const juce::String& learning (VeskEditor& e) { return e.learningParamID; }
    static VeskEditor::SaveSize& saveSize (VeskEditor& e) { return e.saveSize; }
    static kelnotices::Overlay& notices (VeskEditor& e) { return e.notices; }
    static const juce::Array<juce::File>& userFiles (VeskEditor& e) { return e.userPresetFiles; }
    static juce::FileChooser* chooser (VeskEditor& e) { return e.fileChooser.get(); }
    static vesk::LookAndFeel& look (VeskEditor& e) { return *e.lookAndFeel; }
    static juce::Component& menuKey (VeskEditor& e) { return e.menuKey; }
    static const vesk::FontPair& fonts (VeskEditor& e) { return e.fonts; }
    static void windowClosed (VeskEditor& e) { e.keyFocus.takeBackAfterWindow(); }

    static int typeSelected (VeskEditor& e) { return e.typeKeys->selected; }
    static bool engageLit (VeskEditor& e) { return e.engageKey.lit; }
    static bool cabOn (VeskEditor& e) { return e.cabKey.getToggleState(); }

    static juce::PopupMenu::Item menuItem (VeskEditor& e, int id, std::function<void()> action)
    {
        return e.menuItem (id, "Item " + juce::String (id), true, false, std::move (action));
    }
    static bool performMenuItem (const juce::PopupMenu& menu, int id) { return VeskEditor::performMenuItem (menu, id); }

    static std::vector<bool> highlights (VeskEditor& e)
    {
        return { e.driveKnob->learnHighlight, e.toneKnob->learnHighlight, e.bodyKnob->learnHighlight,
                 e.cleanKnob->learnHighlight, e.mixKnob->learnHighlight };
    }
};

namespace juce
{
// JUCE's own step of the message loop (the tests have no modal loops to run).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Access = VeskEditorTestAccess;

// Runs the message loop for a while (the editor's deferred and asynchronous work).
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// A menu flattened: every item with its submenu's title ("" at the top).
struct MenuEntry
{
    juce::String submenu;
    int id;
    juce::String text;
    bool enabled, ticked, isSeparator, isHeader;
};

void flatten (const juce::PopupMenu& menu, const juce::String& submenu, std::vector<MenuEntry>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            flatten (*item.subMenu, item.text, out);
        else
            out.push_back ({ submenu, item.itemID, item.text, item.isEnabled, item.isTicked, item.isSeparator,
                             item.isSectionHeader });
    }
}

std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    flatten (menu, {}, out);
    return out;
}

const MenuEntry* findText (const std::vector<MenuEntry>& list, const juce::String& text)
{
    for (const auto& e : list)
        if (e.text == text)
            return &e;
    return nullptr;
}

// A scratch home folder per test, so the settings file and user presets are our own.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("kirvane-home");
        home.createDirectory();
#if JUCE_WINDOWS
        // The folders come from the system, not from HOME (under wine the runner gives
        // each run a documents folder of its own): start every test from none.
        userPresetFolder().deleteRecursively();
        settingsFile().deleteFile();
#else
        if (const char* old = std::getenv ("HOME"))
            oldHome = old;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
#endif
        processor = std::make_unique<KRVNProcessor>();
    }

    void TearDown() override
    {
        editor.reset();
        pump (20);
        processor.reset();
#if JUCE_WINDOWS
        userPresetFolder().deleteRecursively();
        settingsFile().deleteFile();
#else
        setenv ("HOME", oldHome.toRawUTF8(), 1);
#endif
        home.deleteRecursively();
    }

    VeskEditor& open()
    {
        editor = std::make_unique<VeskEditor> (*processor);
        return *editor;
    }

    VeskEditor& openOnScreen()
    {
        auto& e = open();
        e.addToDesktop (0);
        e.setVisible (true);
        return e;
    }

    juce::File settingsFile() const { return settingsFileOptions ("KirvaneEffect").getDefaultFile(); }

    void storeScale (const juce::String& text)
    {
        juce::PropertiesFile file (settingsFileOptions ("KirvaneEffect"));
        file.setValue ("windowScale", text);
        ASSERT_TRUE (file.saveIfNeeded());
    }

    juce::String storedScale() const
    {
        juce::PropertiesFile file (settingsFileOptions ("KirvaneEffect"));
        return file.getValue ("windowScale", "(none)");
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor->apvts.getParameter (id); }

    void gesture (const char* id, float value)
    {
        auto& p = param (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (value);
        p.endChangeGesture();
    }

    juce::String oldHome;
    juce::File home;
    std::unique_ptr<KRVNProcessor> processor;
    std::unique_ptr<VeskEditor> editor;
};

//==============================================================================
TEST_F (EditorTest, FrameTimerRunsOnlyWhileShowingAndAtTheRateOfItsScale)
{
    auto& e = open();
    EXPECT_EQ (Access::interval (e), 0) << "not on screen yet";

    juce::Component parent;
    parent.setBounds (0, 0, 2000, 1300);
    parent.addAndMakeVisible (e);
    parent.addToDesktop (0);
    parent.setVisible (true);
    EXPECT_EQ (Access::interval (e), 33);

    // JUCE draws the editor at 1.5: 960 wide is still 30 Hz, 1000 wide is above the limit.
    e.setTransform (juce::AffineTransform::scale (1.5f));
    e.updateFrameRate();
    EXPECT_EQ (Access::interval (e), 33);
    e.setSize (1000, 625);
    EXPECT_EQ (Access::interval (e), 66);
    e.setTransform ({});
    e.updateFrameRate();
    EXPECT_EQ (Access::interval (e), 33);

    e.setVisible (false);
    EXPECT_EQ (Access::interval (e), 0);
    e.setVisible (true);
    EXPECT_EQ (Access::interval (e), 33);
    parent.removeChildComponent (&e);
    EXPECT_EQ (Access::interval (e), 0);
}

TEST_F (EditorTest, FrameTimerGoesIdleAfterASecondOfSilenceAndWakesOnSound)
{
    auto& e = openOnScreen();
    ASSERT_EQ (Access::interval (e), 33);

    Access::tick (e, 0.0); // the first tick counts 1/30 s
    for (int i = 0; i < 3; ++i)
        Access::tick (e, 250.0);
    EXPECT_FALSE (Access::idle (e)) << "0.78 s of silence";
    EXPECT_EQ (Access::interval (e), 33);
    Access::tick (e, 250.0);
    EXPECT_TRUE (Access::idle (e)) << "1.03 s of silence";
    EXPECT_EQ (Access::interval (e), 250);

    // A peak just above the quiet threshold wakes it on the next tick.
    processor->engine.inputPeak[1].store (3.2e-4f);
    Access::tick (e, 250.0);
    EXPECT_FALSE (Access::idle (e));
    EXPECT_EQ (Access::interval (e), 33);
    EXPECT_EQ (processor->engine.inputPeak[1].load(), 0.0f) << "the tick takes the peak";
}

TEST_F (EditorTest, FrameTimerWaitsForTheHeldLevelToDecayBeforeIdling)
{
    auto& e = openOnScreen();
    Access::tick (e, 0.0);
    // A full-scale output on two ticks, so both the meters and the views take one.
    for (int i = 0; i < 2; ++i)
    {
        processor->engine.outputPeak[0].store (1.0f);
        Access::tick (e, 33.0);
    }

    // Full scale decays below 3.16e-4 after 0.3 ln (1 / 3.16e-4) = 2.42 s, not after 1 s.
    double silent = 0.0;
    while (! Access::idle (e) && silent < 5.0)
    {
        Access::tick (e, 100.0);
        silent += 0.1;
    }
    EXPECT_GT (silent, 2.3);
    EXPECT_LE (silent, 2.65);
    EXPECT_EQ (Access::interval (e), 250);
}

TEST_F (EditorTest, AnimationFollowsTheHeldLevelUnlessBypassedOrDry)
{
    struct Case
    {
        float peak, mix, bypass;
        int sun, logo;
    };
    const Case cases[] = {
        { 0.5f, 1.0f, 0.0f, 24, 8 },   // -6 dBFS and louder: full amount
        { 0.0f, 1.0f, 0.0f, 6, 0 },    // silence: sun at 0.25
        { 0.5f, 1.0f, 1.0f, 6, 0 },    // bypassed
        { 0.5f, 0.0f, 0.0f, 6, 0 },    // mix at 0
        { 0.0079f, 1.0f, 0.0f, 6, 0 }, // -42 dBFS
    };
    for (const auto& c : cases)
    {
        editor.reset();
        param (krvn::ids::mix).setValueNotifyingHost (c.mix);
        param (krvn::ids::bypass).setValueNotifyingHost (c.bypass);
        auto& e = open();
        processor->engine.outputPeak[0].store (c.peak);
        Access::tick (e, 0.0);
        EXPECT_EQ (Access::sunFrame (e), c.sun) << c.peak << " " << c.mix << " " << c.bypass;
        EXPECT_EQ (Access::logoFrame (e), c.logo) << c.peak << " " << c.mix << " " << c.bypass;
    }
}

//==============================================================================
TEST_F (EditorTest, WindowScaleIsReadFromTheSettingsFile)
{
    struct Case
    {
        const char* stored;
        int width, height;
    };
    // A number out of range is clamped to it; anything that is not a whole number that
    // single precision holds is no stored size.
    const Case cases[] = {
        { nullptr, 960, 600 },
        { "1.2500", 1200, 750 },
        { "5", 1920, 1200 },
        { "0.1", 720, 450 },
        { "0.7500", 720, 450 },
        { "2.0000", 1920, 1200 },
        { " 1.5 ", 1440, 900 },
        { "-1", 720, 450 },
        { "abc", 960, 600 },
        { "NaN", 960, 600 },
        { "garbage", 960, 600 },
        { "", 960, 600 },
        { "0x2", 960, 600 },
        { "1.25x", 960, 600 },
        { "1e300", 960, 600 },
        { "1e-400", 960, 600 },
        { "1e-50", 960, 600 },
        { "inf", 960, 600 },
    };
    for (const auto& c : cases)
    {
        editor.reset();
        settingsFile().deleteFile();
        if (c.stored != nullptr)
            storeScale (c.stored);
        auto& e = open();
        const auto label = c.stored != nullptr ? "\"" + juce::String (c.stored) + "\"" : juce::String ("no file");
        EXPECT_EQ (e.getWidth(), c.width) << label;
        EXPECT_EQ (e.getHeight(), c.height) << label;
    }
}

TEST_F (EditorTest, AResizeIsStoredHalfASecondLaterAndNeverByTheOpeningSize)
{
    auto& e = open();
    EXPECT_FALSE (settingsFile().exists()) << "the opening size wrote the settings file";
    EXPECT_FALSE (Access::saveSize (e).isTimerRunning());

    e.setSize (1200, 750);
    auto& save = Access::saveSize (e);
    EXPECT_TRUE (save.isTimerRunning());
    EXPECT_EQ (save.getTimerInterval(), 500);
    save.timerCallback(); // the 500 ms have passed
    EXPECT_FALSE (save.isTimerRunning());
    EXPECT_EQ (storedScale(), "1.2500");

    // A new editor opens at the stored size; the look and feel follows, up to 1.5.
    editor.reset();
    auto& again = open();
    EXPECT_EQ (again.getWidth(), 1200);
    again.setSize (1920, 1200);
    EXPECT_FLOAT_EQ (Access::look (again).uiScale, 1.5f);
    again.setSize (720, 450);
    EXPECT_FLOAT_EQ (Access::look (again).uiScale, 0.75f);

    // Closed within the half second: nothing is written.
    editor.reset();
    EXPECT_EQ (storedScale(), "1.2500");
}

// A settings file from a damaged disk or another program must not stop the editor:
// each opens it at 100 % at once, and the file stays as it is until a size is picked.
TEST_F (EditorTest, ADamagedOrHugeSettingsFileOpensAtFullSizeAndIsKept)
{
    const juce::String scaled ("<VALUE name=\"windowScale\" val=\"1.5000\"/>");
    juce::String manyKeys;
    {
        juce::MemoryOutputStream text;
        text << "<PROPERTIES>";
        for (int i = 0; i < 100000; ++i)
            text << "<VALUE name=\"key" << i << "\" val=\"1\"/>";
        text << scaled << "</PROPERTIES>";
        manyKeys = text.toString();
    }
    struct Case
    {
        const char* name;
        juce::String text;
    };
    const Case cases[] = {
        { "300,000 nested elements", "<PROPERTIES>" + scaled + juce::String::repeatedString ("<a>", 300000) },
        { "a processing instruction and text", "<PROPERTIES>" + scaled + "<?x y?>text</PROPERTIES>" },
        { "100,000 keys", manyKeys },
    };

    // Catches a read that stalls on such a file; the margin is wide, so a busy machine or a
    // sanitizer build (where the opening itself can take a second more) never trips it.
    auto openingTime = [this] {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        open();
        return juce::Time::getMillisecondCounterHiRes() - start;
    };
    storeScale ("1.0000");
    const auto plainOpening = openingTime();

    for (const auto& c : cases)
    {
        editor.reset();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (c.text));
        juce::MemoryBlock before;
        settingsFile().loadFileAsData (before);

        EXPECT_LT (openingTime(), plainOpening + 15000.0) << c.name;
        EXPECT_EQ (editor->getWidth(), 960) << c.name;
        EXPECT_EQ (editor->getHeight(), 600) << c.name;

        editor.reset();
        pump (20);
        juce::MemoryBlock after;
        settingsFile().loadFileAsData (after);
        EXPECT_TRUE (after == before) << c.name << ": the file was rewritten without a size being picked";

        // Picking a size writes a file of that size alone.
        auto& again = open();
        again.setSize (1200, 750);
        Access::saveSize (again).timerCallback();
        EXPECT_EQ (storedScale(), "1.2500") << c.name;
        editor.reset();
        EXPECT_EQ (open().getWidth(), 1200) << c.name;
    }
}

// The glyph shapes the editor's font draws a text with.
std::vector<juce::Path> glyphShapes (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    std::vector<juce::Path> shapes;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path path;
        glyphs.getGlyph (i).createPath (path);
        shapes.push_back (path);
    }
    return shapes;
}

// A preset name in a script the embedded typefaces lack shows in a system typeface, not
// as missing-glyph boxes; what they cover keeps their own glyphs and widths.
TEST_F (EditorTest, CharactersTheEmbeddedTypefacesLackComeFromASystemTypeface)
{
    auto& e = open();
    int size = 0;
    const auto* data = findEmbeddedResourceByFileName ("DMSans-Regular.ttf", size);
    ASSERT_NE (data, nullptr);
    const juce::Font own (juce::Typeface::createSystemTypefaceFor (data, (size_t) size));
    const juce::Font editorFont (Access::fonts (e).regular);

    const auto latin = juce::String::fromUTF8 ("\xc3\x9c"
                                               "berdrive \xc3\xb1 Drive 0.5");
    const auto ownShapes = glyphShapes (own.withHeight (20.0f), latin);
    EXPECT_TRUE (glyphShapes (editorFont.withHeight (20.0f), latin) == ownShapes);
    EXPECT_FLOAT_EQ (editorFont.withHeight (20.0f).getStringWidthFloat (latin), own.withHeight (20.0f).getStringWidthFloat (latin));

    // No typeface has U+10FFFD: the embedded one draws its box for it.
    const auto box = glyphShapes (own.withHeight (20.0f), juce::String::charToString (0x10fffd)).front();
    const auto cjk = glyphShapes (editorFont.withHeight (20.0f), juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac"));
    ASSERT_EQ (cjk.size(), 2u);
    for (const auto& shape : cjk)
    {
        EXPECT_FALSE (shape.isEmpty());
        EXPECT_TRUE (shape.getBounds() != box.getBounds()) << "a missing-glyph box";
    }
    EXPECT_TRUE (cjk[0] != cjk[1]);
}

//==============================================================================
TEST_F (EditorTest, PresetMenuGroupsFactoryPresetsAndSortsUserFiles)
{
    auto& e = open();
    auto list = entries (e.buildPresetMenu (true));
    ASSERT_FALSE (list.empty());
    EXPECT_EQ (list.front().id, 1);
    EXPECT_EQ (list.front().text, "Init");
    EXPECT_TRUE (list.front().ticked);
    EXPECT_EQ (list.front().submenu, "");

    // Every factory preset once, with its category's submenu and short name.
    const auto& presets = factoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const juce::String name (presets[(size_t) i].name);
        const auto category = presetCategory (presets[(size_t) i]);
        const auto shortName = category.isEmpty() ? name : name.fromFirstOccurrenceOf (" / ", false, false);
        int found = 0;
        for (const auto& entry : list)
            if (entry.id == i + 1)
            {
                ++found;
                EXPECT_EQ (entry.submenu, category);
                EXPECT_EQ (entry.text, shortName);
            }
        EXPECT_EQ (found, 1) << name;
    }

    const auto* none = findText (list, "No saved presets yet");
    ASSERT_NE (none, nullptr);
    EXPECT_FALSE (none->enabled);
    EXPECT_EQ (none->submenu, "User");
    for (int id = 20001; id <= 20005; ++id)
    {
        int found = 0;
        for (const auto& entry : list)
            found += entry.id == id ? 1 : 0;
        EXPECT_EQ (found, 1) << id;
    }
    EXPECT_NE (findText (list, juce::String::fromUTF8 ("Check for updates\xe2\x80\xa6")), nullptr);

    // From the preset field: no file actions.
    for (const auto& entry : entries (e.buildPresetMenu (false)))
        EXPECT_LT (entry.id, 20000) << entry.text;

    // User files in natural order, case-insensitive; only preset files.
    auto folder = createUserPresetFolder();
    for (auto name : { "b", "A10", "a9", "A2" })
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".kirvanepreset").replaceWithText ("x"));
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    // A file with no name before the extension would be a blank item: it is not listed.
    folder.getChildFile (".kirvanepreset").replaceWithText ("x");
    list = entries (e.buildPresetMenu (false));
    juce::StringArray users;
    for (const auto& entry : list)
        if (entry.submenu == "User")
            users.add (entry.text + "=" + juce::String (entry.id));
    EXPECT_EQ (users.joinIntoString (","), "A2=10000,a9=10001,A10=10002,b=10003");
    ASSERT_EQ (Access::userFiles (e).size(), 4);
    EXPECT_EQ (Access::userFiles (e)[2].getFileName(), "A10.kirvanepreset");
}

// A message with a long path (a name too long for the disk) wraps within the editor's
// width at every size, the path broken after its separators.
TEST_F (EditorTest, AnAlertBoxIsNoWiderThanTheEditor)
{
    auto& e = openOnScreen();
    const auto path = createUserPresetFolder().getFullPathName() + juce::File::getSeparatorString()
                      + juce::String::repeatedString ("n", 256) + ".kirvanepreset";
    for (const int width : { 720, 960, 1920 })
    {
        SCOPED_TRACE (width);
        e.setSize (width, width * 10 / 16);
        e.showMessage ("The preset was not saved",
                       "The preset could not be written to " + path + ". The name is too long for the disk.");
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (box, nullptr);
        EXPECT_LE (box->getWidth(), e.getWidth());
        EXPECT_GE (box->getWidth(), 350);
        box->exitModalState (1);
        pump (50);
    }

    const auto font = Access::look (e).getAlertWindowMessageFont();
    const auto wrapped = vesk::wrapToWidth ("Written to " + path + ". Too long.", font, 400.0f);
    const auto lines = juce::StringArray::fromLines (wrapped);
    EXPECT_GT (lines.size(), 3);
    for (const auto& line : lines)
        EXPECT_LE (font.getStringWidthFloat (line), 400.0f) << line;
    int afterSeparator = 0;
    for (const auto& line : lines)
        afterSeparator += line.endsWith (juce::File::getSeparatorString()) ? 1 : 0;
    EXPECT_GT (afterSeparator, 0) << wrapped;
    EXPECT_EQ (wrapped.removeCharacters ("\n "), ("Written to" + path + ". Too long.").removeCharacters (" "))
        << "nothing lost but the breaks";
    EXPECT_EQ (vesk::wrapToWidth ("Short\nlines", font, 400.0f), "Short\nlines");
}

TEST_F (EditorTest, PresetMenuTicksTheUserPresetOrTheFactoryProgram)
{
    auto& e = open();
    auto file = createUserPresetFolder().getChildFile ("Lead.kirvanepreset");
    ASSERT_TRUE (saveUserPreset (*processor, file).ok);
    ASSERT_TRUE (e.loadPresetFile (file));

    auto list = entries (e.buildPresetMenu (true));
    for (const auto& entry : list)
        EXPECT_EQ (entry.ticked, entry.text == "Lead" && entry.submenu == "User") << entry.text;

    e.handlePresetMenuResult (3);
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    list = entries (e.buildPresetMenu (true));
    for (const auto& entry : list)
        EXPECT_EQ (entry.ticked, entry.id == 3) << entry.text;
}

TEST_F (EditorTest, ASavedPresetReloadsIntoTheSameParameters)
{
    auto& e = open();
    processor->setCurrentProgram (2); // a factory preset with a category
    gesture (krvn::ids::drive, 0.71f);
    gesture (krvn::ids::type, 1.0f);
    const auto saved = processor->undoHistory.capture().values;

    // The save dialog proposes the short name in the presets folder; the dialog's answer
    // (here without the extension) is written with it.
    const auto proposed = createUserPresetFolder().getChildFile (presetNameFromTitle (e.currentPresetName())
                                                                 + ".kirvanepreset");
    EXPECT_FALSE (proposed.getFileName().contains ("/"));
    e.saveChosenPreset (proposed.withFileExtension (""));
    ASSERT_TRUE (proposed.existsAsFile());
    EXPECT_EQ (e.currentPresetName(), proposed.getFileNameWithoutExtension());

    gesture (krvn::ids::drive, 0.1f);
    gesture (krvn::ids::type, 0.0f);
    processor->setCurrentProgram (0);
    ASSERT_TRUE (e.loadPresetFile (proposed));
    const auto loaded = processor->undoHistory.capture().values;
    ASSERT_EQ (loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (loaded[i], saved[i], 1e-6) << i;

    // A file that cannot be written (a plain file where its folder should be): the alert.
    const auto blocker = home.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    e.saveChosenPreset (blocker.getChildFile ("Lost.kirvanepreset"));
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "The preset was not saved");
    EXPECT_EQ (e.currentPresetName(), proposed.getFileNameWithoutExtension());
    box->exitModalState (1);
    pump (50);
}

// The dialog asks nothing itself (Windows' dialog could return a file after its own
// question was answered No and the dialog cancelled): whatever name it returns, the file the
// save writes, with the extension added, is asked about before it is replaced.
TEST_F (EditorTest, SavingOverAnExistingPresetAsksFirst)
{
    auto& e = openOnScreen();
    const auto folder = createUserPresetFolder();
    const auto lead = folder.getChildFile ("Lead.kirvanepreset");
    gesture (krvn::ids::drive, 0.2f);
    ASSERT_TRUE (saveUserPreset (*processor, lead).ok);

    const auto storedDrive = [&lead] {
        if (const auto xml = juce::XmlDocument::parse (lead))
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == krvn::ids::drive)
                    return param->getDoubleAttribute ("value", -1.0);
        return -1.0;
    };

    struct Case
    {
        const char* chosen;
        int answer;  // 0 Cancel, 1 Replace
        float drive; // set before the save
    };
    for (const auto& c : { Case { "Lead", 0, 0.31f }, Case { "Lead.txt", 0, 0.42f },
                           Case { "Lead.kirvanepreset", 0, 0.53f }, Case { "Lead", 1, 0.64f },
                           Case { "Lead.kirvanepreset", 1, 0.75f } })
    {
        gesture (krvn::ids::drive, c.drive);
        const auto old = lead.loadFileAsString();
        e.saveChosenPreset (folder.getChildFile (c.chosen));
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (box, nullptr) << c.chosen;
        EXPECT_EQ (box->getName(), "Replace the preset?");
        EXPECT_NE (findButton (*box, "Replace"), nullptr);
        EXPECT_NE (findButton (*box, "Cancel"), nullptr);
        EXPECT_EQ (lead.loadFileAsString(), old) << "replaced before the answer";
        box->exitModalState (c.answer);
        pump (50);
        if (c.answer == 0)
            EXPECT_EQ (lead.loadFileAsString(), old) << c.chosen << " cancelled";
        else
            EXPECT_NEAR (storedDrive(), c.drive, 1e-6) << c.chosen << " replaced";
    }
    EXPECT_EQ (e.currentPresetName(), "Lead");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);

    // A name that no file can have (on Windows the device "exists") is refused with its
    // reason, never asked about.
    for (const auto* chosen : { "CON", "nul.kirvanepreset", "AUX.x", ".kirvanepreset" })
    {
        SCOPED_TRACE (chosen);
        e.saveChosenPreset (folder.getChildFile (chosen));
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "The preset was not saved");
        EXPECT_NE (findButton (*box, "OK"), nullptr);
        box->exitModalState (1);
        pump (50);
        EXPECT_EQ (e.currentPresetName(), "Lead");
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

#if JUCE_LINUX
namespace
{
template <typename Type>
Type* findChild (
    juce::Component& parent, std::function<bool (Type&)> wanted = [] (Type&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child); found != nullptr && wanted (*found))
            return found;
        if (auto* deeper = findChild<Type> (*child, wanted))
            return deeper;
    }
    return nullptr;
}

juce::Component* topModal()
{
    return juce::ModalComponentManager::getInstance()->getModalComponent (0);
}

// Names beginning with "~" in a folder, or everything under it.
juce::StringArray filesIn (const juce::File& folder, bool everything)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, everything, everything ? "*" : "~*"))
        names.add (file.getFullPathName());
    names.sort (false);
    return names;
}
} // namespace

// The save dialog on Linux is JUCE's own file browser, which reads a typed name that
// begins with "~" as a home folder: the preset is still saved in the folder the dialog
// showed, asked about when it replaces one, and nothing is written anywhere else.
TEST_F (EditorTest, ANameBeginningWithATildeIsSavedInTheFolderTheDialogShowed)
{
    auto& e = openOnScreen();
    const auto presets = createUserPresetFolder();
    const auto elsewhere = home.getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto inFolder = [] (const juce::File& folder, const juce::String& name) {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
    };
    const auto loaded = inFolder (presets, "~tilde.kirvanepreset");
    {
        KRVNProcessor source;
        ASSERT_TRUE (saveUserPreset (source, loaded).ok);
    }
    const auto root = juce::File ("/");
    const auto current = juce::File::getCurrentWorkingDirectory();
    const auto rootBefore = filesIn (root, false), currentBefore = filesIn (current, false);

    // What a wrong save leaves at the root or in the current folder goes again, however
    // the test ends.
    struct LeftBehind
    {
        ~LeftBehind()
        {
            for (const auto& [folder, before] : { std::pair { root, rootBefore }, std::pair { current, currentBefore } })
                for (const auto& path : filesIn (folder, false))
                    if (! before.contains (path) && path.endsWith (".kirvanepreset"))
                        juce::File (path).deleteFile();
        }
        const juce::File& root;
        const juce::StringArray& rootBefore;
        const juce::File& current;
        const juce::StringArray& currentBefore;
    } leftBehind { root, rootBefore, current, currentBefore };

    // Where the browser's own reading of an account's name put the preset: its home.
    juce::StringArray homes;
    for (const auto* account : { "root", "news", "mail", "nobody" })
        homes.add (juce::File ("~" + juce::String (account)).getFullPathName() + ".kirvanepreset");
    juce::StringArray homesBefore;
    for (const auto& path : homes)
        if (juce::File (path).exists())
            homesBefore.add (path);

    struct Case
    {
        const char* typed; // nullptr: the name the dialog proposes
        bool elsewhere;    // the dialog moved to another folder first
        bool byReturn;     // Return in the name field; else the Save key
        const char* written;
        bool replaces;
    };
    const Case cases[] = {
        { "~Lead", false, false, "~Lead.kirvanepreset", false },
        { "~Lead.kirvanepreset", false, true, "~Lead.kirvanepreset", true },
        { "~.kirvanepreset", false, false, "~.kirvanepreset", false },
        { "~root.kirvanepreset", false, false, "~root.kirvanepreset", false },
        { "~root", false, true, "~root.kirvanepreset", true },  // a home folder: Return opened it
        { "~root", false, false, "~root.kirvanepreset", true }, // and the Save key was disabled
        { "~news", false, true, "~news.kirvanepreset", false },
        { "~mail.kirvanepreset", false, false, "~mail.kirvanepreset", false },
        { "~nobody", false, true, "~nobody.kirvanepreset", false },
        { "~Lead", true, false, "~Lead.kirvanepreset", false },
        { "AC/DC Crunch", false, true, "ACDC Crunch.kirvanepreset", false }, // Return opened AC
        { "a/b", false, false, "ab.kirvanepreset", false },
        { "x/y", true, true, "xy.kirvanepreset", false },
        { "../x", false, true, "x.kirvanepreset", false }, // wrote "..kirvanepreset", named "."
        { "./x", false, false, "x.kirvanepreset", true },  // wrote the hidden ".x.kirvanepreset"
        { ".hidden.kirvanepreset", false, true, "hidden.kirvanepreset", false },
        { nullptr, false, false, "~tilde.kirvanepreset", true }, // after loading ~tilde
    };
    float drive = 0.1f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typed != nullptr ? c.typed : "proposed") + (c.byReturn ? ", Return" : ", Save"));
        const auto folder = c.elsewhere ? elsewhere : presets;
        const auto written = inFolder (folder, c.written);
        if (c.typed == nullptr)
        {
            ASSERT_TRUE (e.loadPresetFile (loaded));
        }
        gesture (krvn::ids::drive, drive += 0.1f);

        e.savePresetAs();
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (topModal());
        ASSERT_NE (dialog, nullptr) << "the save dialog is JUCE's own";
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot().getFullPathName(), presets.getFullPathName());
        if (c.elsewhere)
            browser->setRoot (elsewhere);
        if (c.typed != nullptr)
            browser->setFileName (c.typed);
        auto* save = findChild<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; });
        ASSERT_NE (save, nullptr);
        EXPECT_TRUE (save->isEnabled());
        if (c.byReturn)
        {
            auto* name = findChild<juce::TextEditor> (*browser);
            ASSERT_NE (name, nullptr);
            name->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }
        else
        {
            save->triggerClick();
        }
        pump (100);

        auto* question = dynamic_cast<juce::AlertWindow*> (topModal());
        EXPECT_EQ (question != nullptr && question->getName() == "Replace the preset?", c.replaces);
        if (question != nullptr)
        {
            question->exitModalState (1);
            pump (50);
        }

        ASSERT_TRUE (written.existsAsFile());
        EXPECT_EQ (e.currentPresetName(), written.getFileNameWithoutExtension());
        if (! c.elsewhere)
        {
            // The User menu lists it under the name the header shows, ticked.
            const auto list = entries (e.buildPresetMenu (false));
            const auto* item = findText (list, e.currentPresetName());
            ASSERT_NE (item, nullptr);
            EXPECT_EQ (item->submenu, "User");
            EXPECT_TRUE (item->ticked);
        }
        KRVNProcessor check;
        ASSERT_TRUE (loadUserPreset (check, written).ok);
        EXPECT_NEAR (check.apvts.getParameter (krvn::ids::drive)->getValue(), param (krvn::ids::drive).getValue(), 1e-6);
    }

    juce::StringArray inPresets;
    for (const auto* name : { "~.kirvanepreset", "~Lead.kirvanepreset", "~mail.kirvanepreset", "~news.kirvanepreset",
                              "~nobody.kirvanepreset", "~root.kirvanepreset", "~tilde.kirvanepreset" })
        inPresets.add (inFolder (presets, name).getFullPathName());
    EXPECT_EQ (filesIn (presets, false).joinIntoString ("\n"), inPresets.joinIntoString ("\n"));
    EXPECT_EQ (filesIn (elsewhere, true).joinIntoString ("|"),
               inFolder (elsewhere, "xy.kirvanepreset").getFullPathName() + "|"
                   + inFolder (elsewhere, "~Lead.kirvanepreset").getFullPathName());
    EXPECT_EQ (presets.findChildFiles (juce::File::findDirectories, true).size(), 0) << "no folder made for a \"/\"";
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no hidden file";
    for (const auto& path : homes)
        if (! homesBefore.contains (path) && juce::File (path).exists())
        {
            ADD_FAILURE() << "written into a home folder's parent: " << path;
            juce::File (path).deleteFile();
        }

    // A folder typed still opens with Return: of the one shown, or a path to one.
    ASSERT_TRUE (presets.getChildFile ("Sub").createDirectory());
    for (const auto& [typed, opens] : { std::pair { "Sub", presets.getChildFile ("Sub") },
                                        std::pair { "~/Documents", home.getChildFile ("Documents") }, // saved "~Documents"
                                        std::pair { "../", presets.getParentDirectory() } })
    {
        SCOPED_TRACE (typed);
        e.savePresetAs();
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (topModal());
        ASSERT_NE (dialog, nullptr);
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        browser->setFileName (typed);
        findChild<juce::TextEditor> (*browser)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pump (100);
        EXPECT_EQ (topModal(), dialog);
        EXPECT_EQ (browser->getRoot().getFullPathName(), opens.getFullPathName());
        dialog->exitModalState (0);
        pump (100);
    }
    EXPECT_EQ (filesIn (presets, false).joinIntoString ("\n"), inPresets.joinIntoString ("\n"));
    EXPECT_EQ (filesIn (root, false).joinIntoString ("\n"), rootBefore.joinIntoString ("\n"));
    EXPECT_EQ (filesIn (current, false).joinIntoString ("\n"), currentBefore.joinIntoString ("\n"));
}

// JUCE's own load dialog: a typed path loads the file it names, as the browser reads it
// (Return shows its folder with the file chosen, and Return again loads it); a bare "~name"
// is a file of the folder shown, and one that is not there answers nothing, as a plain
// name does.
TEST_F (EditorTest, ATypedPathLoadsWhatItNamesAndABareTildeNameIsAFileOfTheFolderShown)
{
    auto& e = openOnScreen();
    const auto presets = createUserPresetFolder();
    const auto inFolder = [] (const juce::File& folder, const juce::String& name) {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
    };
    const auto backup = home.getChildFile ("Backup");
    ASSERT_TRUE (backup.createDirectory());
    // Each file holds its own drive.
    const std::map<juce::String, float> drives {
        { inFolder (home.getChildFile ("Documents"), "Doc.kirvanepreset").getFullPathName(), 0.15f },
        { inFolder (home, "Abs.kirvanepreset").getFullPathName(), 0.25f },
        { inFolder (backup, "Gig.kirvanepreset").getFullPathName(), 0.35f },
        { inFolder (backup, "~Far.kirvanepreset").getFullPathName(), 0.45f },
        { inFolder (presets, "~Tilde.kirvanepreset").getFullPathName(), 0.55f },
        { inFolder (presets, "Lead.kirvanepreset").getFullPathName(), 0.65f },
    };
    for (const auto& [path, drive] : drives)
    {
        KRVNProcessor source;
        source.apvts.getParameter (krvn::ids::drive)->setValueNotifyingHost (drive);
        ASSERT_TRUE (saveUserPreset (source, juce::File (path)).ok) << path;
    }

    struct Case
    {
        juce::String typed;
        bool byReturn;       // Return in the name field (again while the dialog stays); else the Open key
        juce::String loaded; // the file loaded; empty: nothing, the dialog stays open
    };
    const auto up = juce::String ("../../../../"); // from the presets folder to the home folder
    const Case cases[] = {
        { "~/Documents/Doc.kirvanepreset", true, "Documents/Doc.kirvanepreset" }, // "not loaded"
        { "~/Documents/Doc.kirvanepreset", false, "Documents/Doc.kirvanepreset" },
        { inFolder (home, "Abs.kirvanepreset").getFullPathName(), true, "Abs.kirvanepreset" },
        { up + "Backup/Gig.kirvanepreset", true, "Backup/Gig.kirvanepreset" },
        { up + "Backup/~Far.kirvanepreset", false, "Backup/~Far.kirvanepreset" }, // taken from the presets folder
        { "~/Backup/~Far.kirvanepreset", true, "Backup/~Far.kirvanepreset" },
        { "~Tilde.kirvanepreset", true, "Documents/Kel Samples/KirvaneEffect/Presets/~Tilde.kirvanepreset" },
        { "~Tilde.kirvanepreset", false, "Documents/Kel Samples/KirvaneEffect/Presets/~Tilde.kirvanepreset" },
        { "Lead.kirvanepreset", true, "Documents/Kel Samples/KirvaneEffect/Presets/Lead.kirvanepreset" },
        { "~Lead", true, {} }, // "is not a preset"
        { "Lead", true, {} },
        { "~Lead", false, {} },
        { "~Tilde", true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed + (c.byReturn ? ", Return" : ", Open"));
        gesture (krvn::ids::drive, 0.95f);
        e.handlePresetMenuResult (20003); // "Load preset…"
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (topModal());
        ASSERT_NE (dialog, nullptr) << "the load dialog is JUCE's own";
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        auto* name = findChild<juce::TextEditor> (*browser);
        auto* open = findChild<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
        ASSERT_NE (name, nullptr);
        ASSERT_NE (open, nullptr);
        browser->setFileName (c.typed);
        pump (50);
        if (c.byReturn)
        {
            for (int presses = 0; presses < 2 && topModal() == dialog; ++presses)
            {
                name->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                pump (100);
            }
        }
        else
        {
            EXPECT_EQ (open->isEnabled(), c.loaded.isNotEmpty());
            open->triggerClick();
            pump (100);
        }

        if (c.loaded.isEmpty())
        {
            EXPECT_EQ (topModal(), dialog) << "answered";
            EXPECT_FALSE (open->isEnabled());
            EXPECT_NEAR (param (krvn::ids::drive).getValue(), 0.95f, 1e-6);
            if (topModal() == dialog)
                dialog->exitModalState (0);
            pump (100);
            continue;
        }
        if (auto* box = dynamic_cast<juce::AlertWindow*> (topModal()))
        {
            ADD_FAILURE() << box->getName();
            box->exitModalState (1);
            pump (50);
        }
        else if (topModal() == dialog)
        {
            ADD_FAILURE() << "the dialog is still open, showing " << browser->getRoot().getFullPathName();
            dialog->exitModalState (0);
            pump (100);
        }
        const auto file = home.getChildFile (c.loaded);
        EXPECT_EQ (e.currentPresetName(), file.getFileNameWithoutExtension());
        EXPECT_NEAR (param (krvn::ids::drive).getValue(), drives.at (file.getFullPathName()), 1e-6);
    }
}
#endif

#if JUCE_LINUX
// After a dialog or alert box of the editor's closes, a window manager hands the focus to
// the host's window that holds the editor's, and for a second it moves on to the editor.
// A field or another plug-in beside the editor in the host's window keeps a focus given
// to it, and so does another program's window.
TEST_F (EditorTest, FocusMovesOnOnlyFromTheWindowsThatHoldTheEditor)
{
    if (! privatedisplay::isPrivate())
    {
        std::string error;
        EXPECT_EQ (privatedisplay::runCurrentTestAlone (error), 0) << error;
        return;
    }

    hostframe::Windows frame;
    ASSERT_TRUE (hostframe::open (frame));
    struct Closer
    {
        ~Closer() { hostframe::close (windows); }
        const hostframe::Windows& windows;
    } closer { frame };

    auto& e = open();
    e.addToDesktop (0, (void*) (juce::pointer_sized_uint) frame.host);
    e.setVisible (true);
    pump (300);
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto own = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    struct Case
    {
        const char* what;
        unsigned long window;
        bool moves;
    };
    for (const auto& c : { Case { "the host's window", frame.host, true },
                           Case { "the pixel that keeps the host window's focus", frame.proxy, true },
                           Case { "a window beside the editor's", frame.beside, false },
                           Case { "another program's window", frame.other, false } })
    {
        SCOPED_TRACE (c.what);
        Access::windowClosed (e);
        pump (20);
        hostframe::focus (c.window);
        pump (1300);
        EXPECT_EQ (hostframe::focused(), c.moves ? own : c.window);
    }
}
#endif

// Thousands of presets: submenus of consecutive files, every file once, its id apart
// from the file actions and leading back to it.
TEST_F (EditorTest, AHugePresetFolderIsSplitAndEveryFileReachable)
{
    auto& e = open();
    const auto folder = createUserPresetFolder();
    KRVNProcessor source;
    ASSERT_TRUE (saveUserPreset (source, folder.getChildFile ("Preset 1.kirvanepreset")).ok);
    const auto text = folder.getChildFile ("Preset 1.kirvanepreset").loadFileAsString();
    const int count = 10002;
    for (int i = 2; i <= count; ++i)
        ASSERT_TRUE (folder.getChildFile ("Preset " + juce::String (i) + ".kirvanepreset").replaceWithText (text));

    const auto menu = e.buildPresetMenu (true);
    std::map<int, juce::String> users;
    int largestMenu = 0;
    std::function<void (const juce::PopupMenu&, int)> walk = [&] (const juce::PopupMenu& m, int depth) {
        int length = 0;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            ++length;
            if (item.subMenu != nullptr)
            {
                walk (*item.subMenu, depth + 1);
            }
            else if (depth >= 1 && item.text.startsWith ("Preset "))
            {
                EXPECT_TRUE (users.emplace (item.itemID, item.text).second) << "id " << item.itemID << " twice";
            }
        }
        if (depth >= 1)
            largestMenu = std::max (largestMenu, length);
    };
    walk (menu, 0);

    EXPECT_EQ ((int) users.size(), count);
    EXPECT_LE (largestMenu, 100);
    for (const auto& [id, name] : users)
        EXPECT_TRUE (id < 20001 || id > 20005) << name << " has the id of a file action";
    ASSERT_EQ (Access::userFiles (e).size(), count);

    // The last file loads from its item.
    const auto last = std::prev (users.end());
    EXPECT_EQ (last->second, "Preset " + juce::String (count));
    gesture (krvn::ids::drive, 0.9f);
    e.handlePresetMenuResult (last->first);
    EXPECT_EQ (e.currentPresetName(), last->second);
}

TEST_F (EditorTest, ABrokenOrMissingPresetFileShowsTheAlertAndChangesNothing)
{
    auto& e = openOnScreen();
    gesture (krvn::ids::drive, 0.8f);
    const auto before = processor->undoHistory.capture();

    auto broken = createUserPresetFolder().getChildFile ("Broken.kirvanepreset");
    broken.replaceWithText ("this is not a preset");
    for (const auto& file : { broken, broken.getSiblingFile ("Gone.kirvanepreset") })
    {
        EXPECT_FALSE (e.loadPresetFile (file));
        EXPECT_EQ (processor->undoHistory.capture(), before);

        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "The preset was not loaded");
        EXPECT_EQ (box->getNumButtons(), 1);
        EXPECT_NE (findButton (*box, "OK"), nullptr);
        // Return presses OK.
        EXPECT_TRUE (static_cast<juce::Component&> (*box).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        pump (50);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }

    // An index that is not in the last menu's list only refreshes the header.
    e.buildPresetMenu (false);
    e.handlePresetMenuResult (10000 + 99);
    EXPECT_EQ (processor->undoHistory.capture(), before);
}

//==============================================================================
TEST_F (EditorTest, SettingsMenuTicksTheCurrentSizeAndKnowsAboutMappings)
{
    auto& e = open();
    auto list = entries (e.buildSettingsMenu());
    for (const auto& [id, text] : std::vector<std::pair<int, juce::String>> {
             { 175, "75 %" }, { 200, "100 %" }, { 225, "125 %" }, { 250, "150 %" }, { 300, "200 %" } })
    {
        const auto* item = findText (list, text);
        ASSERT_NE (item, nullptr) << text;
        EXPECT_EQ (item->id, id);
        EXPECT_EQ (item->submenu, "Window size");
        EXPECT_EQ (item->ticked, id == 200) << text;
    }
    const auto* clear = findText (list, "Clear all MIDI mappings");
    ASSERT_NE (clear, nullptr);
    EXPECT_FALSE (clear->enabled);
    EXPECT_NE (findText (list, juce::String::fromUTF8 ("About Tavelorn Kirvane\xe2\x80\xa6")), nullptr);
    EXPECT_NE (findText (list, juce::String::fromUTF8 ("Third-party notices\xe2\x80\xa6")), nullptr);
    const auto* version = findText (list, "Version 1.0.0");
    ASSERT_NE (version, nullptr);
    EXPECT_FALSE (version->enabled);

    e.setSize (1000, 625);
    for (const auto& entry : entries (e.buildSettingsMenu()))
        EXPECT_FALSE (entry.ticked) << entry.text;

    // Any size id sets its size, clamped to the offered range; ids 4 to 100 do nothing.
    const struct
    {
        int id, width, height;
    } sizes[] = { { 225, 1200, 750 }, { 150, 720, 450 }, { 50, 720, 450 }, { 400, 1920, 1200 }, { 175, 720, 450 } };
    for (const auto& size : sizes)
    {
        e.handleSettingsMenuResult (size.id);
        EXPECT_EQ (e.getWidth(), size.width) << size.id;
        EXPECT_EQ (e.getHeight(), size.height) << size.id;
    }
}

// JUCE never lets an item of id 0 be chosen, whatever its action.
TEST_F (EditorTest, ThirdPartyNoticesCanBeChosenFromTheSettingsMenu)
{
    auto& e = openOnScreen();
    const auto list = entries (e.buildSettingsMenu());
    const auto* item = findText (list, juce::String::fromUTF8 ("Third-party notices\xe2\x80\xa6"));
    ASSERT_NE (item, nullptr);
    EXPECT_NE (item->id, 0);
    EXPECT_TRUE (item->enabled);
    e.handleSettingsMenuResult (item->id);
    EXPECT_TRUE (Access::notices (e).isVisible());
}

// A chosen item's command runs from the menu's answer; JUCE calls the item's action
// once more afterwards, and that call must do nothing, as must any once the editor is gone.
TEST_F (EditorTest, AChosenMenuItemRunsItsCommandOnce)
{
    auto& e = open();
    int runs = 0;
    const auto allActions = [] (const juce::PopupMenu& menu) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            it.getItem().action();
    };

    juce::PopupMenu menu;
    menu.addItem (Access::menuItem (e, 7, [&runs] { ++runs; }));
    EXPECT_FALSE (Access::performMenuItem (menu, 8));
    EXPECT_TRUE (Access::performMenuItem (menu, 7));
    allActions (menu);
    EXPECT_EQ (runs, 1);

    juce::PopupMenu afterClosing;
    afterClosing.addItem (Access::menuItem (e, 7, [&runs] { ++runs; }));
    editor.reset();
    allActions (afterClosing);
    EXPECT_EQ (runs, 1);
}

// TYPE, ENGAGE and CAB show a parameter's new value by themselves, without a frame tick.
TEST_F (EditorTest, TypeEngageAndCabFollowTheirParameters)
{
    auto& e = open();
    EXPECT_EQ (Access::typeSelected (e), 0);
    EXPECT_TRUE (Access::engageLit (e));
    EXPECT_FALSE (Access::cabOn (e));

    gesture (krvn::ids::type, param (krvn::ids::type).convertTo0to1 (2.0f));
    gesture (krvn::ids::bypass, 1.0f);
    gesture (krvn::ids::cab, 1.0f);
    EXPECT_EQ (Access::typeSelected (e), 2);
    EXPECT_FALSE (Access::engageLit (e));
    EXPECT_TRUE (Access::cabOn (e));

    // From another thread (host automation) the value arrives through the message loop.
    std::thread ([this] { param (krvn::ids::cab).setValueNotifyingHost (0.0f); }).join();
    pump (100);
    EXPECT_FALSE (Access::cabOn (e));
}

TEST_F (EditorTest, MidiLearnFromTheMenuAssignsTheFirstController)
{
    auto& e = open();
    e.handleMidiLearnMenuResult (1, "tone");
    EXPECT_EQ (Access::learning (e), "tone");
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Learning);
    Access::tick (e, 0.0);
    EXPECT_EQ (Access::highlights (e), (std::vector<bool> { false, true, false, false, false }));

    // The knob's menu now offers to cancel.
    auto list = entries (e.buildMidiLearnMenu ("tone"));
    EXPECT_NE (findText (list, "Cancel MIDI Learn"), nullptr);
    EXPECT_EQ (findText (list, "MIDI Learn"), nullptr);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), 0);
    processor->midiLearn.processMidi (midi);
    processor->midiLearn.timerCallback();
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Assigned);
    EXPECT_TRUE (Access::learning (e).isEmpty());
    int cc = -1, channel = -1;
    ASSERT_TRUE (processor->midiLearn.findMapping ("tone", cc, channel));
    EXPECT_EQ (cc, 74);
    EXPECT_EQ (channel, 1);
    Access::tick (e, 33.0);
    EXPECT_EQ (Access::highlights (e), (std::vector<bool> (5, false)));

    list = entries (e.buildMidiLearnMenu ("tone"));
    const auto* forget = findText (list, "Forget CC 74 (channel 1)");
    ASSERT_NE (forget, nullptr);
    EXPECT_TRUE (forget->enabled);
    const auto* clearAll = findText (list, "Clear all MIDI mappings");
    ASSERT_NE (clearAll, nullptr);
    EXPECT_TRUE (clearAll->enabled);
    EXPECT_TRUE (findText (entries (e.buildSettingsMenu()), "Clear all MIDI mappings")->enabled);

    e.handleMidiLearnMenuResult (2, "tone");
    EXPECT_FALSE (processor->midiLearn.findMapping ("tone", cc, channel));
    list = entries (e.buildMidiLearnMenu ("tone"));
    const auto* none = findText (list, "No MIDI controller mapped");
    ASSERT_NE (none, nullptr);
    EXPECT_FALSE (none->enabled);
}

TEST_F (EditorTest, MidiLearnHighlightsOnlyKnobsAndEndsOnEscapeOrCancel)
{
    auto& e = open();
    for (const char* id : { "type", "bypass", "cab" })
    {
        e.handleMidiLearnMenuResult (1, id);
        Access::tick (e, 33.0);
        EXPECT_EQ (Access::highlights (e), (std::vector<bool> (5, false))) << id;
    }

    EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (Access::learning (e).isEmpty());
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Idle);
    EXPECT_FALSE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing to cancel";

    e.handleMidiLearnMenuResult (1, "drive");
    e.handleMidiLearnMenuResult (4, "drive");
    EXPECT_TRUE (Access::learning (e).isEmpty());
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Idle);

    // The answers hold whichever of the two items the menu showed: "MIDI Learn" again for
    // the knob being learned starts over, a cancel from another control's menu cancels.
    e.handleMidiLearnMenuResult (1, "drive");
    e.handleMidiLearnMenuResult (1, "drive");
    EXPECT_EQ (Access::learning (e), "drive");
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Learning);
    e.handleMidiLearnMenuResult (4, "tone");
    EXPECT_TRUE (Access::learning (e).isEmpty());
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Idle);

    // A controller captured while the editor waits for nothing is not assigned.
    processor->midiLearn.startLearning();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 20, 1), 0);
    processor->midiLearn.processMidi (midi);
    processor->midiLearn.timerCallback();
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Idle);
    EXPECT_TRUE (processor->midiLearn.getMappings().empty());
}

//==============================================================================
TEST_F (EditorTest, UndoAndRedoShortcuts)
{
    auto& e = open();
    struct Case
    {
        juce::KeyPress key;
        bool used;
        float driveAfter;
    };
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    const Case cases[] = {
        { juce::KeyPress ('z', juce::ModifierKeys (ctrl), 0), true, 0.2f },         // undo
        { juce::KeyPress ('Z', juce::ModifierKeys (ctrl | shift), 0), true, 0.9f }, // redo
        { juce::KeyPress ('z', juce::ModifierKeys (ctrl | juce::ModifierKeys::altModifier), 0), true, 0.2f },
        { juce::KeyPress ('y', juce::ModifierKeys (ctrl), 0), true, 0.9f },   // redo
        { juce::KeyPress ('Z', juce::ModifierKeys (shift), 0), false, 0.9f }, // no Ctrl
        { juce::KeyPress ('x', juce::ModifierKeys (ctrl), 0), false, 0.9f },
    };
    gesture (krvn::ids::drive, 0.2f);
    gesture (krvn::ids::drive, 0.9f);
    for (const auto& c : cases)
    {
        EXPECT_EQ (e.keyPressed (c.key), c.used) << c.key.getTextDescription();
        EXPECT_NEAR (param (krvn::ids::drive).getValue(), c.driveAfter, 1e-6) << c.key.getTextDescription();
    }

    // Undo with nothing left still counts as used.
    e.keyPressed (juce::KeyPress ('z', juce::ModifierKeys (ctrl), 0));
    e.keyPressed (juce::KeyPress ('z', juce::ModifierKeys (ctrl), 0));
    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('z', juce::ModifierKeys (ctrl), 0)));
}

TEST_F (EditorTest, PresetSteppingWrapsAndLeavesAUserPresetAtTheEnds)
{
    auto& e = open();
    const auto& order = presetDisplayOrder();
    ASSERT_FALSE (order.empty());

    processor->setCurrentProgram (order.back());
    e.stepPreset (1);
    EXPECT_EQ (processor->getCurrentProgram(), order.front());
    e.stepPreset (-1);
    EXPECT_EQ (processor->getCurrentProgram(), order.back());
    e.headerKeyClicked ("Previous preset");
    EXPECT_EQ (processor->getCurrentProgram(), order[order.size() - 2]);

    auto file = createUserPresetFolder().getChildFile ("Mine.kirvanepreset");
    ASSERT_TRUE (saveUserPreset (*processor, file).ok);
    for (int delta : { 1, -1 })
    {
        processor->setCurrentProgram (order[3]);
        ASSERT_TRUE (e.loadPresetFile (file));
        EXPECT_EQ (e.currentPresetName(), "Mine");
        e.stepPreset (delta);
        EXPECT_EQ (processor->getCurrentProgram(), delta > 0 ? order.front() : order.back());
        EXPECT_EQ (e.currentPresetName(), processor->getProgramName (processor->getCurrentProgram()));
    }
}

//==============================================================================
TEST_F (EditorTest, NoticesCardFitsTheEditor)
{
    struct Case
    {
        int w, h, x, y, cw, ch;
    };
    kelnotices::Overlay overlay;
    for (const auto& c : { Case { 720, 450, 20, 20, 680, 410 }, Case { 1920, 1200, 600, 320, 720, 560 },
                           Case { 100, 100, -50, -30, 200, 160 } })
    {
        overlay.setSize (c.w, c.h);
        EXPECT_EQ (overlay.cardBounds(), juce::Rectangle<int> (c.x, c.y, c.cw, c.ch)) << c.w << " x " << c.h;
    }
}

TEST_F (EditorTest, NoticesOverlayShowsTheTextAndClosesOnEscapeOrOutsideClicks)
{
    auto& e = openOnScreen();
    auto& notices = Access::notices (e);
    EXPECT_FALSE (notices.isVisible());
    EXPECT_EQ (notices.getBounds(), e.getLocalBounds());

    notices.show();
    ASSERT_NE (notices.textEditor, nullptr);
    EXPECT_TRUE (notices.isVisible());
    int size = 0;
    const char* text = findNoticesResourceByFileName ("THIRD-PARTY-NOTICES.txt", size);
    const auto expected = text != nullptr ? juce::String::fromUTF8 (text, size) : juce::String();
    EXPECT_EQ (notices.textEditor->getText().removeCharacters ("\r"), expected.removeCharacters ("\r"));
    EXPECT_TRUE (expected.isNotEmpty());
    EXPECT_TRUE (notices.textEditor->isReadOnly());

    EXPECT_FALSE (notices.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (notices.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (notices.isVisible());

    // Shown again before the deferred clean-up: the same children stay.
    auto* kept = notices.textEditor.get();
    notices.show();
    pump (30);
    EXPECT_EQ (notices.textEditor.get(), kept);

    notices.dismiss();
    pump (30);
    EXPECT_EQ (notices.textEditor, nullptr);
    EXPECT_EQ (notices.closeButton, nullptr);
}

//==============================================================================
// Closing the editor while something is pending leaves nothing that can reach it.
// These run under AddressSanitizer too.

TEST_F (EditorTest, ClosingWhileMidiLearnWaitsCancelsIt)
{
    auto& e = open();
    e.handleMidiLearnMenuResult (1, "drive");
    editor.reset();
    EXPECT_EQ (processor->midiLearn.state, MidiLearnManager::Idle);
    EXPECT_FALSE ((bool) processor->midiLearn.onChange);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), 0);
    processor->midiLearn.processMidi (midi);
    processor->midiLearn.timerCallback();
    EXPECT_TRUE (processor->midiLearn.getMappings().empty());
}

TEST_F (EditorTest, ClosingWithAMenuOpenDropsItsAnswer)
{
    auto& e = openOnScreen();
    e.showPresetMenu (true, Access::menuKey (e));
    e.showSettingsMenu();
    pump (100);
    const int program = processor->getCurrentProgram();
    editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    pump (200);
    EXPECT_EQ (processor->getCurrentProgram(), program);
}

#if JUCE_WINDOWS
// This process's visible top-level windows of that title.
int windowsTitled (const wchar_t* title)
{
    struct Search
    {
        const wchar_t* title;
        int found;
    } search { title, 0 };
    EnumWindows (
        [] (HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*> (data);
            DWORD process = 0;
            GetWindowThreadProcessId (window, &process);
            wchar_t text[64] {};
            GetWindowTextW (window, text, 64);
            if (process == GetCurrentProcessId() && IsWindowVisible (window) && wcscmp (text, s.title) == 0)
                ++s.found;
            return TRUE;
        },
        reinterpret_cast<LPARAM> (&search));
    return search.found;
}
#endif

// The Windows dialog, which runs on a thread of its own, closes with its editor without
// the musician, and JUCE's own at once. From the moment the editor has gone, the dialog
// keeps no other editor from its clicks and keys: not a reopened one, nor another
// instance's. Nothing is written.
TEST_F (EditorTest, ClosingWithAFileDialogOpenWritesNothing)
{
    auto& e = openOnScreen();
    e.savePresetAs();
    pump (200);
#if JUCE_WINDOWS
    for (int i = 0; i < 200 && windowsTitled (L"Save preset") == 0; ++i)
        pump (100);
    ASSERT_EQ (windowsTitled (L"Save preset"), 1);
#endif
    EXPECT_NE (Access::chooser (e), nullptr);
    KRVNProcessor otherProcessor;
    VeskEditor other (otherProcessor);
    other.addToDesktop (0);
    other.setVisible (true);
    EXPECT_TRUE (other.isCurrentlyBlockedByAnotherModalComponent()) << "the dialog is modal while its editor lives";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    // Generous: it waited for the dialog to close (4 s under wine, or for ever with a box open).
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
    pump (50);
    EXPECT_FALSE (other.isCurrentlyBlockedByAnotherModalComponent());
    auto& reopened = openOnScreen();
    EXPECT_FALSE (reopened.isCurrentlyBlockedByAnotherModalComponent());
#if JUCE_WINDOWS
    for (int i = 0; i < 200 && windowsTitled (L"Save preset") > 0; ++i)
        pump (100);
    EXPECT_EQ (windowsTitled (L"Save preset"), 0) << "the dialog outlived its editor";
#endif
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    pump (200);
    EXPECT_TRUE (userPresetFolder().findChildFiles (juce::File::findFiles, false, "*.kirvanepreset").isEmpty());
}

TEST_F (EditorTest, ClosingWithAnAlertOrAnUpdateCheckLeavesNothingBehind)
{
    auto& e = openOnScreen();
    e.showMessage ("The preset was not loaded", "Some reason.");
    e.handleSettingsMenuResult (1); // the About box
    e.handlePresetMenuResult (20005);
    pump (50);
    editor.reset();
    pump (300);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
} // namespace
