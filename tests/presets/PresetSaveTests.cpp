#include <gtest/gtest.h>

#include "processor/UserPresets.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/SourceTree.h"

#if ! JUCE_WINDOWS
#include <csignal>
#include <sys/resource.h>
#endif

using namespace presettest;

namespace
{
const auto fixtures = juce::File (kirvanetest::sourceTreeRoot()).getChildFile ("tests/presets/fixtures");

juce::String writeFailure (const juce::File& target)
{
    return "The preset could not be written to " + target.getFullPathName() + ". Check that the folder is not read-only.";
}

juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

#if ! JUCE_WINDOWS
// A file-size limit for this process: writes beyond it come back short, without an
// error code for the bytes that fit (SIGXFSZ is ignored meanwhile).
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
#endif
} // namespace

#if ! JUCE_WINDOWS
// A disk that takes only part of the file must not cost the preset that was there.
TEST (PresetSave, ShortWriteFailsAndKeepsTheOldPreset)
{
    ScratchFolder scratch;
    KRVNProcessor p;
    const auto target = scratch.folder.getChildFile ("Kept.kirvanepreset");
    ASSERT_TRUE (saveUserPreset (p, target).ok);
    const auto good = contents (target);
    ASSERT_GT (good.getSize(), (size_t) 300);

    automate (p, "drive", 0.9f);
    p.setUserPresetName ("Before");
    PresetFileResult result;
    {
        const FileSizeLimit limit (300);
        result = saveUserPreset (p, target);
    }

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, writeFailure (target));
    EXPECT_EQ (result.file, target);
    EXPECT_EQ (p.getUserPresetName(), "Before");
    EXPECT_TRUE (contents (target) == good) << "the old preset is untouched";
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary left";
    EXPECT_TRUE (loadUserPreset (p, target).ok);
}

// The temporary file must fit wherever the preset's own name fits.
TEST (PresetSave, NamesAtTheFileNameLengthLimitSave)
{
    ScratchFolder scratch;
    KRVNProcessor p;
    automate (p, "drive", 0.7f);
    const auto extension = juce::String (krvn::presetfile::extension);
    const auto longest = juce::String::repeatedString ("n", 255 - extension.length()) + extension;
    const auto target = scratch.folder.getChildFile (longest);

    const auto result = saveUserPreset (p, target);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.file, target);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    KRVNProcessor other;
    ASSERT_TRUE (loadUserPreset (other, target).ok);
    EXPECT_FLOAT_EQ (plain (other, "drive"), 0.7f);
}
#endif

// Files edited by hand may hold comments after the root, as before it and inside it.
TEST (PresetSave, CommentsAfterTheRootLoadAndTruncationIsStillCaught)
{
    ScratchFolder scratch;
    const juce::String body = "<KirvaneEffect product=\"KirvaneEffect\">\n  <PARAM id=\"drive\" value=\"0.8\"/>\n";
    struct Case
    {
        juce::String name;
        juce::String text;
        bool loads;
    };
    const Case cases[] = {
        { "one comment", body + "</KirvaneEffect>\n<!-- edited by hand -->\n", true },
        { "two comments", body + "</KirvaneEffect><!-- a --> \n <!----><!-- c -- d -->", true },
        { "comment with markup", body + "</KirvaneEffect>\n<!-- was: <PARAM id=\"drive\" value=\"0.2\"/> -->", true },
        { "cut inside a comment", body + "</KirvaneEffect>\n<!-- edited by", false },
        { "root unclosed, its end tag commented", body + "<!-- </KirvaneEffect> -->", false },
        { "cut after a comment inside", body + "<!-- note -->", false },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch.folder.getChildFile ("Edited.kirvanepreset");
        ASSERT_TRUE (file.replaceWithText (c.text));
        KRVNProcessor p;
        const auto result = loadUserPreset (p, file);
        EXPECT_EQ (result.ok, c.loads) << c.name << ": " << result.message;
        if (c.loads)
            EXPECT_FLOAT_EQ (plain (p, "drive"), 0.8f) << c.name;
        else
            EXPECT_EQ (result.message, "\"Edited.kirvanepreset\" is damaged or incomplete, so it was not loaded.") << c.name;
    }

    KRVNProcessor p;
    const auto fixture = loadUserPreset (p, fixtures.getChildFile ("comment-after-root.kirvanepreset"));
    ASSERT_TRUE (fixture.ok) << fixture.message;
    EXPECT_FLOAT_EQ (plain (p, "tone"), 0.25f);
}
