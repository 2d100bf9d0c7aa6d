/*
 * Tests the user-preset file layer: how a chosen path becomes a preset file name, which typed
 * names are made legal or refused, where the preset folder lives, what saving writes, and how
 * loading checks a file before applying it to a KRVNProcessor. readUserPresetFile runs the checks
 * and hands back the parsed element. loadUserPreset reports the same message and applies a passing
 * file as a single undo step. saveUserPreset names the processor after the file it wrote. Tests
 * write into a ScratchFolder, and the support code points HOME at a scratch folder for the whole
 * run.
 */
#include <gtest/gtest.h>

#include "processor/UserPresets.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/SourceTree.h"

using namespace presettest;

namespace
{

// Each of these is the tail of a load message; the checks below compare it after the quoted file
// name.
const juce::String notAPreset (" is not a Tavelorn Kirvane preset, so it was not loaded.");
const juce::String damaged (" is damaged or incomplete, so it was not loaded.");
const juce::String tooLarge (" is too large to be a preset, so it was not loaded.");

// Writes the text's UTF-8 bytes with no header and returns the file, so a case can be built
// inline. Rewriting the same name replaces the earlier content, which lets a loop reuse one file.
juce::File write (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    auto file = folder.getChildFile (name);
    file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return file;
}

// Everything a failed load must leave as it was.
struct Settings
{
    // Captures the values through undoHistory.capture() and also counts the undo steps. A failed
    // load that changed a value, the program or the name, or that pushed a step, makes the
    // comparison false.
    explicit Settings (KRVNProcessor& p)
        : snapshot (p.undoHistory.capture()), program (p.currentProgram), name (p.getUserPresetName()),
          steps (p.undoHistory.undoStack.size())
    {
    }

    bool operator== (const Settings& o) const
    {
        return snapshot == o.snapshot && program == o.program && name == o.name && steps == o.steps;
    }

    krvn::UndoHistory::Snapshot snapshot;
    int program;
    juce::String name;
    size_t steps;
};

// A processor away from every default, so a load that wrongly changes anything shows.
void moveAwayFromDefaults (KRVNProcessor& p)
{
    // The program is set first, because setting a program clears the user name (as the undo tests
    // show), so the name has to come last to stay set.
    p.setCurrentProgram (9);
    turn (p, "mix", 0.25f);
    turn (p, "input", 7.0f);
    p.setUserPresetName ("Before");
}

// Wraps the given PARAM lines in a KirvaneEffect root. Passing other root attributes replaces the
// default product attribute entirely; the program cases below do this and still load.
juce::String presetText (const juce::String& params, const juce::String& rootAttributes = "product=\"KirvaneEffect\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KirvaneEffect " + rootAttributes + ">\n" + params
           + "</KirvaneEffect>\n";
}
} // namespace

TEST (UserPresets, FileForChosenName)
{
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // Whether a suffix counts as an extension depends on the name. '.txt', '.wav', '.2' and the
    // 16-character '.abcdefghijklmno' are replaced. '.take-2', the 17-character
    // '.abcdefghijklmnop' and a bare trailing dot are kept, with .kirvanepreset appended. The
    // extension typed in another case is kept as typed.
    const Case cases[] = {
        { "Crunch", "Crunch.kirvanepreset" },
        { "Crunch.txt", "Crunch.kirvanepreset" },
        { "Crunch.take-2", "Crunch.take-2.kirvanepreset" },
        { "Crunch.KirvanePreset", "Crunch.KirvanePreset" },
        { "Crunch.abcdefghijklmno", "Crunch.kirvanepreset" },                   // 16 with the dot
        { "Crunch.abcdefghijklmnop", "Crunch.abcdefghijklmnop.kirvanepreset" }, // 17
        { "Crunch.", "Crunch..kirvanepreset" },
        { "Lead v1.2", "Lead v1.kirvanepreset" },
        { "Take 2.wav", "Take 2.kirvanepreset" },
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        const auto result = userPresetFileFor (scratch.folder.getChildFile (c.chosen));
        EXPECT_EQ (result, scratch.folder.getChildFile (c.written)) << c.chosen;
    }
    // An empty File yields an empty File, not a name made of the extension alone.
    EXPECT_EQ (userPresetFileFor ({}), juce::File());
}

// JUCE reads a file name that begins with "~" as a home folder ("~x" as user x's, or as
// a relative path when there is no such user): such a preset is still the chosen
// folder's file, loads back, saves again, and nothing is written anywhere else.
TEST (UserPresets, NamesBeginningWithATildeStayInTheChosenFolder)
{
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    const Case cases[] = {
        { "~Lead", "~Lead.kirvanepreset" },
        { "~Lead.kirvanepreset", "~Lead.kirvanepreset" },
        { "~", "~.kirvanepreset" },
        { "~.kirvanepreset", "~.kirvanepreset" },
        { "~root", "~root.kirvanepreset" },
        { "~root.txt", "~root.kirvanepreset" },
        { "~root.kirvanepreset", "~root.kirvanepreset" },
    };

    // Names beginning with "~" at the root, in the current folder and anywhere under the
    // home folder.
    const auto tildeNamesIn = [] (const juce::File& folder, bool recursive) {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, recursive, "~*"))
            names.add (file.getFullPathName());
        names.sort (false);
        return names.joinIntoString ("\n");
    };
    // Asking for "/" from the working directory gives the root of its file system.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("/");
    const auto current = juce::File::getCurrentWorkingDirectory();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto rootBefore = tildeNamesIn (root, false), currentBefore = tildeNamesIn (current, false);
    const auto homeBefore = tildeNamesIn (home, true);

    ScratchFolder scratch;
    // Builds the path by joining strings, so a name starting with '~' stays a literal child of the
    // scratch folder and never goes through getChildFile.
    const auto inScratch = [&scratch] (const juce::String& name) {
        return juce::File (scratch.folder.getFullPathName() + juce::File::getSeparatorString() + name);
    };
    // Drive goes from 0.2 up to 0.8 over the seven cases, so each save differs from the one
    // before.
    float drive = 0.1f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        KRVNProcessor source;
        automate (source, "drive", drive += 0.1f);
        // The name must resolve inside the scratch folder, not under a home folder.
        const auto saved = saveUserPreset (source, inScratch (c.chosen));
        ASSERT_TRUE (saved.ok) << saved.message;
        const auto written = inScratch (c.written);
        EXPECT_EQ (saved.file.getFullPathName(), written.getFullPathName());
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_EQ (source.getUserPresetName(), written.getFileNameWithoutExtension());

        KRVNProcessor loaded;
        const auto load = loadUserPreset (loaded, written);
        ASSERT_TRUE (load.ok) << load.message;
        EXPECT_EQ (presetValues (loaded), presetValues (source));
        EXPECT_EQ (loaded.getUserPresetName(), written.getFileNameWithoutExtension());

        // The loaded preset saved again under its own file.
        automate (loaded, "tone", 0.9f);
        // load.file is the file that was read; saving to it again must give the same path.
        const auto again = saveUserPreset (loaded, load.file);
        ASSERT_TRUE (again.ok) << again.message;
        EXPECT_EQ (again.file.getFullPathName(), written.getFullPathName());
        KRVNProcessor reloaded;
        ASSERT_TRUE (loadUserPreset (reloaded, written).ok);
        EXPECT_EQ (presetValues (reloaded), presetValues (loaded));
    }

    juce::StringArray names;
    for (const auto& file : scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    // Three files remain because cases with the same written name overwrite each other. '~Lead'
    // and '~Lead.kirvanepreset' share one file, and the three '~root' cases share another.
    EXPECT_EQ (names.joinIntoString ("|"), "~.kirvanepreset|~Lead.kirvanepreset|~root.kirvanepreset");
    // Deleted before the final comparisons, so its tilde files cannot appear in the recursive home
    // listing when the scratch folder lies under home.
    scratch.folder.deleteRecursively(); // under the home folder on Windows
    EXPECT_EQ (tildeNamesIn (root, false), rootBefore);
    EXPECT_EQ (tildeNamesIn (current, false), currentBefore);
    EXPECT_EQ (tildeNamesIn (home, true), homeBefore);
}

TEST (UserPresets, NameFromTitle)
{
    struct Case
    {
        const char* title;
        const char* name;
    };
    // The name is the part after the last ' / ', trimmed, with characters such as ':' and '?'
    // dropped. When nothing is left, it falls back to 'My preset'.
    const Case cases[] = {
        { "Cab / DI Lead", "DI Lead" },
        { "Mid / Warm Rhythm", "Warm Rhythm" },
        { "Init", "Init" },
        { "A / B / C", "C" },
        { "  Mine  ", "Mine" },
        { "Odd: name?", "Odd name" },
        { "   ", "My preset" },
        { "Cab / ", "My preset" },
        { "", "My preset" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (presetNameFromTitle (c.title), c.name) << c.title;
}

// A name typed for saving becomes one file name that both systems take.
TEST (UserPresets, LegalNameOfATypedName)
{
    struct Case
    {
        const char* typed;
        const char* legal;
    };
    // Characters that a Windows file name cannot hold, and control characters, are removed rather
    // than replaced. Leading and trailing spaces and dots go, and leading '.' or '..' parts are
    // stripped so the result is not hidden. '..kirvanepreset' loses only one dot, leaving
    // '.kirvanepreset', which the save later refuses for having no name.
    const Case cases[] = {
        { "AC/DC Crunch", "ACDC Crunch" },
        { "a/b", "ab" },
        { "Back\\slash", "Backslash" },
        { "Lead: \"Solo\" <1>?*|", "Lead Solo 1" },
        { "~news", "~news" },
        { "~/Gig", "~Gig" },
        { "Lead #2, @home; ^up", "Lead #2, @home; ^up" }, // legal on both: kept
        { "  Ends in dots. . ", "Ends in dots" },
        { "Tab\there", "Tabhere" },
        { "Crunch.kirvanepreset", "Crunch.kirvanepreset" },
        { "../x", "x" }, // not "..x", whose ".x" the save took for an extension
        { "./x", "x" },  // not the hidden ".x"
        { ". .hidden", "hidden" },
        { "..x.kirvanepreset", "x.kirvanepreset" },
        { ".kirvanepreset", ".kirvanepreset" }, // no name before the extension: refused when saved
        { "..kirvanepreset", ".kirvanepreset" },
        { "Lead... 2", "Lead... 2" },
        { "///", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (legalPresetName (juce::String::fromUTF8 (c.typed)), juce::String::fromUTF8 (c.legal)) << c.typed;
}

// Names that no preset can have are refused before anything is written.
TEST (UserPresets, NamesThatNoPresetCanHaveAreRefused)
{
    struct Case
    {
        const char* file;
        const char* problem; // empty: saves
    };
    // Device names are refused in any case, also with a further dot part ('AUX.x') or a trailing
    // space ('com1 '). They are accepted when longer ('CONSOLE', 'COM10'), inside a longer name
    // ('My CON') or after '~'. A name made only of spaces and dots before the extension counts as
    // empty.
    const Case cases[] = {
        { "CON.kirvanepreset", "\"CON\" cannot be a preset's name: Windows keeps the name CON for a device, so no file "
                               "can have it. Choose another name." },
        { "nul.kirvanepreset", "\"nul\" cannot be a preset's name: Windows keeps the name NUL for a device, so no file "
                               "can have it. Choose another name." },
        { "AUX.x.kirvanepreset", "\"AUX.x\" cannot be a preset's name: Windows keeps the name AUX for a device, so no "
                                 "file can have it. Choose another name." },
        { "com1 .kirvanepreset", "\"com1 \" cannot be a preset's name: Windows keeps the name COM1 for a device, so no "
                                 "file can have it. Choose another name." },
        { ".kirvanepreset", "A preset needs a name. Type one before the extension." },
        { " .kirvanepreset", "A preset needs a name. Type one before the extension." },
        { "..kirvanepreset", "A preset needs a name. Type one before the extension." }, // named "."
        { ". ..kirvanepreset", "A preset needs a name. Type one before the extension." },
        { "CONSOLE.kirvanepreset", "" },
        { "COM10.kirvanepreset", "" },
        { "My CON.kirvanepreset", "" },
        { "~nul.kirvanepreset", "" },
#if JUCE_WINDOWS
        // The save dialog cuts a longer path: what it answers is not the name typed.
        { "longest", "The name is too long: with its folder, a preset's path can have at most 259 characters on "
                     "Windows. Choose a shorter name." },
#endif
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto name = juce::String (c.file);
        if (name == "longest") // one character more than the longest path
            name = juce::String::repeatedString ("n", 260 - scratch.folder.getFullPathName().length() - 15) + ".kirvanepreset";
        const auto target = juce::File (scratch.folder.getFullPathName() + juce::File::getSeparatorString() + name);
        // For a refused name, presetNameProblem gives the same text the save reports; for a name
        // that saves, it gives an empty string.
        EXPECT_EQ (presetNameProblem (target), c.problem);

        KRVNProcessor p;
        p.setUserPresetName ("Before");
        const auto saved = saveUserPreset (p, target);
        // A refused save must keep the earlier name, which is why Before is set first.
        EXPECT_EQ (saved.ok, juce::String (c.problem).isEmpty()) << saved.message;
        if (! saved.ok)
        {
            EXPECT_EQ (saved.message, c.problem);
            EXPECT_EQ (p.getUserPresetName(), "Before");
        }
    }
    // Only the names that saved are in the folder (the device names opened nothing).
    juce::StringArray names;
    for (const auto& file : scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    // Only the four names that saved are here: nothing was written for the device names or the
    // empty names.
    EXPECT_EQ (names.joinIntoString ("|"), "COM10.kirvanepreset|CONSOLE.kirvanepreset|My CON.kirvanepreset|~nul.kirvanepreset");
}

TEST (UserPresets, FolderIsUnderDocumentsAndCreatedOnlyOnRequest)
{
    const auto folder = userPresetFolder();
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The check below creates a folder, so this guard stops the test from touching a real
    // documents folder.
    ASSERT_TRUE (documents.getFullPathName().startsWith (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()))
        << "HOME must point at a scratch folder during the tests";

    EXPECT_EQ (folder, documents.getChildFile ("Kel Samples/KirvaneEffect/Presets"));
    // userPresetFolder only computes the path; createUserPresetFolder makes the folder and returns
    // the same File.
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (createUserPresetFolder(), folder);
    EXPECT_TRUE (folder.isDirectory());
}

TEST (UserPresets, SaveWritesTheDocumentAndNamesThePreset)
{
    ScratchFolder scratch;
    KRVNProcessor p;
    p.setCurrentProgram (3);
    automate (p, "output", -6.0f);
    // bypass and a MIDI_MAPPINGS child are set so the written file can be shown to hold bypass but
    // not the mappings.
    automate (p, "bypass", 1.0f);
    p.apvts.state.appendChild (juce::ValueTree ("MIDI_MAPPINGS"), nullptr);
    // Saving must push no undo step, so the count is taken beforehand.
    const auto steps = p.undoHistory.undoStack.size();

    const auto result = saveUserPreset (p, scratch.folder.getChildFile ("Crunch"));
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.message, "");
    EXPECT_EQ (result.file, scratch.folder.getChildFile ("Crunch.kirvanepreset"));
    EXPECT_EQ (p.getUserPresetName(), "Crunch");
    EXPECT_EQ (p.currentProgram, 3);
    EXPECT_EQ (p.undoHistory.undoStack.size(), steps);

    const auto text = result.file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KirvaneEffect");

    juce::StringArray attributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add (xml->getAttributeName (i) + "=" + xml->getAttributeValue (i));
    // Attributes are compared in their written order, program first.
    EXPECT_EQ (attributes.joinIntoString (" "),
               "program=3 product=KirvaneEffect productName=Tavelorn Kirvane presetFormat=1 presetName=Crunch");

    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        children.add (child->getTagName() + ":" + child->getStringAttribute ("id"));
    // All ten parameters, bypass included, are written in parameter order, and the state's
    // MIDI_MAPPINGS child is not.
    EXPECT_EQ (children.joinIntoString (" "),
               "PARAM:drive PARAM:tone PARAM:body PARAM:clean PARAM:type PARAM:cab PARAM:mix PARAM:input PARAM:output PARAM:bypass");
    EXPECT_EQ (xml->getChildByAttribute ("id", "output")->getDoubleAttribute ("value"), -6.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "bypass")->getDoubleAttribute ("value"), 1.0);

    // The processor's own state keeps its mappings.
    EXPECT_TRUE (p.apvts.state.getChildWithName ("MIDI_MAPPINGS").isValid());
}

TEST (UserPresets, SavedPresetLoadsBackIntoAnotherProcessor)
{
    ScratchFolder scratch;
    KRVNProcessor source;
    source.setCurrentProgram (13);
    automate (source, "input", -2.5f);
    // Lead.txt is saved as Lead.kirvanepreset, its .txt replaced, which is the name loaded below.
    ASSERT_TRUE (saveUserPreset (source, scratch.folder.getChildFile ("Lead.txt")).ok);

    KRVNProcessor target;
    const auto result = loadUserPreset (target, scratch.folder.getChildFile ("Lead.kirvanepreset"));
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (presetValues (target), presetValues (source));
    EXPECT_EQ (target.currentProgram, 13);
    EXPECT_EQ (target.getUserPresetName(), "Lead");
}

TEST (UserPresets, SaveReplacesAnExistingFileAndLeavesNoTemporaries)
{
    ScratchFolder scratch;
    KRVNProcessor p;
    const auto chosen = scratch.folder.getChildFile ("Same.kirvanepreset");
    ASSERT_TRUE (saveUserPreset (p, chosen).ok);
    automate (p, "drive", 0.9f);
    ASSERT_TRUE (saveUserPreset (p, chosen).ok);

    // One child after two saves: the file was replaced and no temporary stayed beside it.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    const auto xml = juce::parseXML (chosen);
    ASSERT_NE (xml, nullptr);
    EXPECT_FLOAT_EQ ((float) xml->getChildByAttribute ("id", "drive")->getDoubleAttribute ("value"), 0.9f);
}

TEST (UserPresets, SaveCreatesAMissingFolder)
{
    ScratchFolder scratch;
    KRVNProcessor p;
    const auto chosen = scratch.folder.getChildFile ("new/deeper/Edge");
    const auto result = saveUserPreset (p, chosen);
    ASSERT_TRUE (result.ok) << result.message;
    // Both missing folder levels were created on the way.
    EXPECT_TRUE (scratch.folder.getChildFile ("new/deeper/Edge.kirvanepreset").existsAsFile());
}

TEST (UserPresets, SaveFailuresSayWhatFailedAndKeepTheName)
{
    ScratchFolder scratch;
    KRVNProcessor p;
    p.setUserPresetName ("Kept");

    // An empty File is refused at once, and the result carries an empty File.
    const auto result = saveUserPreset (p, {});
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "No file was chosen.");
    EXPECT_EQ (result.file, juce::File());

    // A plain file where the folder should be: the folder cannot be made.
    const auto blocker = write (scratch.folder, "blocker", "x");
    const auto noFolder = saveUserPreset (p, blocker.getChildFile ("sub/Edge"));
    EXPECT_FALSE (noFolder.ok);
    EXPECT_EQ (noFolder.message, "The folder " + blocker.getChildFile ("sub").getFullPathName() + " could not be created.");
    // The result names the file that would have been written, with the extension added, even
    // though its folder could not be made.
    EXPECT_EQ (noFolder.file, blocker.getChildFile ("sub/Edge.kirvanepreset"));

    // A folder with something in it in the target's place: the finished temporary
    // cannot replace it.
    const auto occupied = scratch.folder.getChildFile ("Taken.kirvanepreset");
    ASSERT_TRUE (occupied.createDirectory());
    write (occupied, "inside", "x");
    const auto notWritten = saveUserPreset (p, occupied);
    EXPECT_FALSE (notWritten.ok);
    EXPECT_EQ (notWritten.message, "The preset could not be written to " + occupied.getFullPathName()
                                       + ". A folder of that name is in its place.");
    // The two children are the blocker file and the occupied folder, so the temporary was removed
    // after the replace failed.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary left";

    // None of the three failures changed the name.
    EXPECT_EQ (p.getUserPresetName(), "Kept");
}

TEST (UserPresets, EveryCheckFailsWithItsMessageAndChangesNothing)
{
    ScratchFolder scratch;
    // Padded with spaces to 1048577 ASCII characters, one byte over the size limit.
    const juce::String tooBig = presetText ("<PARAM id=\"drive\" value=\"0.5\"/>\n").paddedRight (' ', 1048577);
    // A document with 100000 levels of nesting, which the read refuses as damaged.
    const juce::String deep = "<KirvaneEffect>" + juce::String::repeatedString ("<a>", 100000) + "<PARAM id=\"drive\" value=\"0.5\"/>"
                              + juce::String::repeatedString ("</a>", 100000) + "</KirvaneEffect>";
    // 5000 PARAM elements, each carrying an attribute with its own name, from n5000 down to n1;
    // the read refuses the document as damaged.
    juce::String manyNames;
    for (int i = 5000; i > 0; --i)
        manyNames << "<PARAM id=\"drive\" value=\"0.5\" n" << i << "=\"\"/>";

    struct Case
    {
        juce::File file;
        juce::String message;
    };
    const Case cases[] = {
        { fixtures.getChildFile ("preset.xml"),
          " is not a Tavelorn Kirvane preset. Tavelorn Kirvane presets end in .kirvanepreset." },
        { scratch.folder.getChildFile ("Missing.kirvanepreset"), " could not be found." },
        { fixtures.getChildFile ("empty.kirvanepreset"), " is empty, so it was not loaded." },
        { write (scratch.folder, "Huge.kirvanepreset", tooBig), tooLarge },
        { write (scratch.folder, "Mark.kirvanepreset", juce::String::fromUTF8 ("\xef\xbb\xbf")), damaged }, // a byte-order mark only
        { fixtures.getChildFile ("truncated.kirvanepreset"), damaged },
        { fixtures.getChildFile ("no-root-close.kirvanepreset"), damaged },
        { fixtures.getChildFile ("trailing-element.kirvanepreset"), damaged },
        { fixtures.getChildFile ("entity-expansion.kirvanepreset"), damaged },
        { fixtures.getChildFile ("instruction-in-element.kirvanepreset"), damaged },
        { write (scratch.folder, "Deep.kirvanepreset", deep), damaged },
        { write (scratch.folder, "Names.kirvanepreset", presetText (manyNames)), damaged },
        { fixtures.getChildFile ("other-product.kirvanepreset"), " is a preset for Glass Echo, so it was not loaded." },
        { fixtures.getChildFile ("other-product-no-name.kirvanepreset"), " is a preset for GlassEcho, so it was not loaded." },
        { fixtures.getChildFile ("other-root.kirvanepreset"), notAPreset },
        { fixtures.getChildFile ("no-param.kirvanepreset"), " has no Tavelorn Kirvane settings in it, so it was not loaded." },
        { fixtures.getChildFile ("words-only.kirvanepreset"), " has no Tavelorn Kirvane settings in it, so it was not loaded." },
    };

    KRVNProcessor p;
    moveAwayFromDefaults (p);
    const Settings before (p);

    for (const auto& c : cases)
    {
        // Passed so the read can hand back the parsed element; each failed read must leave it
        // null.
        std::unique_ptr<juce::XmlElement> xml;
        const auto read = readUserPresetFile (c.file, &xml);
        EXPECT_FALSE (read.ok) << c.file.getFileName();
        EXPECT_EQ (read.message, "\"" + c.file.getFileName() + "\"" + c.message);
        EXPECT_EQ (read.file, c.file);
        EXPECT_EQ (xml, nullptr);

        // The load must report the read's message and leave values, program, name and undo steps
        // as Settings captured them.
        const auto load = loadUserPreset (p, c.file);
        EXPECT_EQ (load.message, read.message);
        EXPECT_TRUE (Settings (p) == before) << c.file.getFileName();
    }
}

TEST (UserPresets, SizeLimitIsInclusive)
{
    ScratchFolder scratch;
    // Exactly 1048576 bytes passes, so the limit includes its own value; one more byte fails in
    // the test above.
    const auto text = presetText ("<PARAM id=\"drive\" value=\"0.5\"/>\n").paddedRight (' ', 1048576);
    const auto file = write (scratch.folder, "Full.kirvanepreset", text);
    ASSERT_EQ (file.getSize(), 1048576);
    const auto result = readUserPresetFile (file, nullptr);
    EXPECT_TRUE (result.ok) << result.message;
}

// The size limit is the file's, whatever its encoding: UTF-16 text is half as large
// again once read.
TEST (UserPresets, SizeLimitHoldsForUtf16Files)
{
    ScratchFolder scratch;
    const auto base = presetText ("<PARAM id=\"drive\" value=\"0.5\"/>\n", "product=\"KirvaneEffect\" presetName=\"\"");
    // Sized so the header plus base and padding characters fill the file exactly.
    const int padding = (1048576 - 2) / 2 - base.length();
    const auto text = presetText ("<PARAM id=\"drive\" value=\"0.5\"/>\n",
                                  "product=\"KirvaneEffect\" presetName=\""
                                      + juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), padding) + "\"");
    const auto file = scratch.folder.getChildFile ("Wide.kirvanepreset");
    // Written as UTF-16 with a header: 2 bytes plus 2 per character. Base and padding together are
    // (1048576 - 2) / 2 = 524287 characters, so the file is 1048576 bytes.
    ASSERT_TRUE (file.replaceWithText (text, true, true, nullptr));
    ASSERT_EQ (file.getSize(), 1048576);
    // The same text takes more bytes as UTF-8, so a limit applied to the decoded text rather than
    // the file size would refuse it.
    ASSERT_GT (text.getNumBytesAsUTF8(), (size_t) 1048576);

    KRVNProcessor p;
    const auto result = loadUserPreset (p, file);
    EXPECT_TRUE (result.ok) << result.message;
    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.5f);
}

// What a file edited by hand may hold besides the markup we write.
TEST (UserPresets, HandEditedFileLoads)
{
    ScratchFolder scratch;
    const auto file = write (scratch.folder, "Edited.kirvanepreset",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!-- my favourite -->\n"
                             "<KirvaneEffect product=\"KirvaneEffect\" presetName=\"Odd&#1;&#X41;\">\n"
                             "  <!-- <PARAM id=\"tone\" value=\"0.9\"/> -->\n"
                             "  <PARAM id=\"drive\" value=\"0.8\"/> louder\n"
                             "  <PARAM id=\"mix\" value=\"0.5\"><![CDATA[half]]></PARAM>\n"
                             "</KirvaneEffect>\n");
    KRVNProcessor p;
    const auto result = loadUserPreset (p, file);
    ASSERT_TRUE (result.ok) << result.message;
    // drive and mix are read even with text after one element and CDATA inside the other.
    EXPECT_FLOAT_EQ (plain (p, "drive"), 0.8f);
    EXPECT_FLOAT_EQ (plain (p, "mix"), 0.5f);
    EXPECT_FLOAT_EQ (plain (p, "tone"), 0.5f) << "a commented-out value is not read";
}

TEST (UserPresets, ValuesAndProgramAreReadAsNumbers)
{
    // mix runs 0..1 with default 1: a value that is not a finite number leaves it there.
    struct Case
    {
        const char* value;
        float mix;
    };
    // Leading space and a plus sign are accepted, and reading stops at the first non-number
    // character. Finite values out of range clamp (2 to 1, -7 to 0). Text, infinities, NaN and
    // magnitudes that a double cannot hold, 1e-400 as well as -1e400, give the default 1.
    const Case cases[] = {
        { "0.25", 0.25f },
        { "+0.5", 0.5f },
        { " .3x", 0.3f },
        { "2", 1.0f },
        { "-7", 0.0f },
        { "loud", 1.0f },
        { "-", 1.0f },
        { "-inf", 1.0f },
        { "NaN", 1.0f },
        { "-1e400", 1.0f },
        { "1e-400", 1.0f },
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        const auto file = write (scratch.folder, "Mix.kirvanepreset",
                                 presetText ("<PARAM id=\"drive\" value=\"0.5\"/><PARAM id=\"mix\" value=\"" + juce::String (c.value) + "\"/>"));
        KRVNProcessor p;
        // mix starts at 0.75, so a value that falls back shows as the default 1.0 and not as the
        // live value.
        automate (p, "mix", 0.75f);
        ASSERT_TRUE (loadUserPreset (p, file).ok) << c.value;
        EXPECT_FLOAT_EQ (plain (p, "mix"), c.mix) << c.value;
    }

    struct ProgramCase
    {
        const char* program;
        int expected;
    };
    // The program reads from its leading digits after spaces. '4294967299' is 2^32 + 3 and
    // '-4294967293' is -(2^32 - 3): both would read as 3 if wrapped to 32 bits, but they give 0,
    // like a non-number.
    const ProgramCase programs[] = { { "3", 3 }, { " 7 (Lead)", 7 }, { "4294967299", 0 }, { "-4294967293", 0 }, { "x", 0 } };
    for (const auto& c : programs)
    {
        const auto file = write (scratch.folder, "Program.kirvanepreset",
                                 presetText ("<PARAM id=\"drive\" value=\"0.5\"/>", "program=\"" + juce::String (c.program) + "\""));
        KRVNProcessor p;
        ASSERT_TRUE (loadUserPreset (p, file).ok) << c.program;
        EXPECT_EQ (p.currentProgram, c.expected) << c.program;
    }
}

TEST (UserPresets, ProductNameInAMessageIsKeptShort)
{
    ScratchFolder scratch;
    // 50000 characters of product name; the message must start with the name yet stay under 160
    // characters.
    const auto longName = juce::String::repeatedString ("Echo ", 10000);
    const auto file = write (scratch.folder, "Other.kirvanepreset",
                             presetText ("<PARAM id=\"drive\" value=\"0.5\"/>\n", "product=\"" + longName + "\""));
    const auto result = readUserPresetFile (file, nullptr);
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.message.startsWith ("\"Other.kirvanepreset\" is a preset for Echo Echo"));
    EXPECT_LT (result.message.length(), 160);
}

TEST (UserPresets, UpperCaseExtensionLoads)
{
    KRVNProcessor p;
    // The extension is matched in any case, and the preset name is the file name without it.
    const auto result = loadUserPreset (p, fixtures.getChildFile ("Upper.KIRVANEPRESET"));
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (p.getUserPresetName(), "Upper");
    EXPECT_EQ (p.currentProgram, 3);
    EXPECT_FLOAT_EQ (plain (p, "output"), -3.5f);
}

TEST (UserPresets, LoadSetsUnnamedParametersToDefaultsAndIsOneUndoStep)
{
    ScratchFolder scratch;
    const auto file = write (scratch.folder, "Drive Only.kirvanepreset",
                             presetText ("  <PARAM id=\"drive\" value=\"0.7\"/>\n", "program=\"5\""));
    KRVNProcessor p;
    moveAwayFromDefaults (p);
    automate (p, "bypass", 1.0f);
    const auto before = presetValues (p);
    const auto steps = p.undoHistory.undoStack.size();

    const auto result = loadUserPreset (p, file);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.file, file);
    EXPECT_EQ (presetValues (p), (std::array<float, 9> { 0.7f, 0.5f, 0.6f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }));
    EXPECT_EQ (plain (p, "bypass"), 1.0f);
    EXPECT_EQ (p.currentProgram, 5);
    EXPECT_EQ (p.getUserPresetName(), "Drive Only");
    // The whole load adds one step, so a single undo restores the values and the name together.
    EXPECT_EQ (p.undoHistory.undoStack.size(), steps + 1);

    p.undoHistory.undo();
    EXPECT_EQ (presetValues (p), before);
    EXPECT_EQ (p.getUserPresetName(), "Before");
}

TEST (UserPresets, OddValuesFallBackSafely)
{
    KRVNProcessor p;
    const auto result = loadUserPreset (p, fixtures.getChildFile ("odd-values.kirvanepreset"));
    ASSERT_TRUE (result.ok) << result.message;

    // drive " 0.7 "; tone NaN and body 1e999999999999 are no numbers, so defaults;
    // clean -5 clamps to 0; type "2 (BOOST)" reads 2; cab "yes" is no number, so its
    // default 0; mix "0.3x" reads 0.3; input -1e999999999999 is no number; output 99 dB
    // clamps to 24 dB.
    EXPECT_EQ (presetValues (p), (std::array<float, 9> { 0.7f, 0.5f, 0.6f, 0.0f, 2.0f, 0.0f, 0.3f, 0.0f, 24.0f }));
    EXPECT_EQ (plain (p, "bypass"), 0.0f);
    EXPECT_EQ (p.currentProgram, 0) << "program 40 is no program";
}

TEST (UserPresets, UndoStepsAcrossUserPresetsAndPrograms)
{
    ScratchFolder scratch;
    const auto first = write (scratch.folder, "First.kirvanepreset", presetText ("<PARAM id=\"tone\" value=\"0.1\"/>\n"));
    const auto second = write (scratch.folder, "Second.kirvanepreset", presetText ("<PARAM id=\"tone\" value=\"0.2\"/>\n"));

    KRVNProcessor p;
    ASSERT_TRUE (loadUserPreset (p, first).ok);
    p.setCurrentProgram (6);
    ASSERT_TRUE (loadUserPreset (p, second).ok);

    // Each of the three changes recorded the state before it. Undo walks back through program 6
    // with no name, then First with tone 0.1, then the defaults with tone 0.5.
    p.undoHistory.undo();
    EXPECT_EQ (p.getUserPresetName(), "");
    EXPECT_EQ (p.currentProgram, 6);
    p.undoHistory.undo();
    EXPECT_EQ (p.getUserPresetName(), "First");
    EXPECT_FLOAT_EQ (plain (p, "tone"), 0.1f);
    p.undoHistory.undo();
    EXPECT_EQ (p.getUserPresetName(), "");
    EXPECT_FLOAT_EQ (plain (p, "tone"), 0.5f);

    p.undoHistory.redo();
    p.undoHistory.redo();
    p.undoHistory.redo();
    EXPECT_EQ (p.getUserPresetName(), "Second");
    EXPECT_FLOAT_EQ (plain (p, "tone"), 0.2f);
}

TEST (UserPresets, ApplyRefusesAnotherRootWithoutTouchingAnything)
{
    KRVNProcessor p;
    moveAwayFromDefaults (p);
    const Settings before (p);
    const auto xml = juce::parseXML ("<Other><PARAM id=\"drive\" value=\"0.9\"/></Other>");
    // applyUserPreset checks the root itself, apart from the file read, and returns false with
    // nothing changed.
    EXPECT_FALSE (p.applyUserPreset (*xml, "Other"));
    EXPECT_TRUE (Settings (p) == before);
}

#if ! JUCE_WINDOWS
// A file named on a system with another encoding (Latin-1 "caf\xe9") is shown readably
// and loads; one that fails a check is refused for the reason that holds.
TEST (UserPresets, NamesThatAreNotUtf8ReadAsLatin1AndLoad)
{
    ScratchFolder scratch;
    KRVNProcessor source;
    automate (source, "drive", 0.7f);
    const auto saved = scratch.folder.getChildFile ("saved.kirvanepreset");
    ASSERT_TRUE (saveUserPreset (source, saved).ok);
    const std::string folder = scratch.folder.getFullPathName().toStdString() + "/";
    // Renamed through the C library with raw bytes, so the name on disk is not valid UTF-8.
    ASSERT_EQ (std::rename (saved.getFullPathName().toRawUTF8(), (folder + "caf\xe9.kirvanepreset").c_str()), 0);
    std::FILE* broken = std::fopen ((folder + "Br\xfc"
                                              "che.kirvanepreset")
                                        .c_str(),
                                    "w");
    ASSERT_NE (broken, nullptr);
    // An unclosed root tag, so this file fails as damaged.
    std::fputs ("<KirvaneEffect", broken);
    std::fclose (broken);

    const auto cafe = juce::String::fromUTF8 ("caf\xc3\xa9");
    const auto bruche = juce::String::fromUTF8 ("Br\xc3\xbc"
                                                "che");
    int seen = 0;
    for (const auto& file : scratch.folder.findChildFiles (juce::File::findFiles, false, "*.kirvanepreset"))
    {
        KRVNProcessor p;
        const auto result = loadUserPreset (p, file);
        // Files are told apart by their decoded names, since the listing order is not fixed.
        if (presetNameOfFile (file) == cafe)
        {
            ++seen;
            EXPECT_EQ (readableFileName (file), cafe + ".kirvanepreset");
            ASSERT_TRUE (result.ok) << result.message;
            EXPECT_EQ (p.getUserPresetName(), cafe);
            EXPECT_FLOAT_EQ (plain (p, "drive"), 0.7f);
        }
        else
        {
            ++seen;
            EXPECT_EQ (presetNameOfFile (file), bruche);
            EXPECT_EQ (result.message, "\"" + bruche + ".kirvanepreset\" is damaged or incomplete, so it was not loaded.");
        }
    }
    // Two means both files were listed, and neither was skipped for its name.
    EXPECT_EQ (seen, 2);
}
#endif
