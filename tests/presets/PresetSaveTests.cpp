/*
 * Checks that saving a user preset either writes the whole file or leaves the preset already there
 * byte for byte. A failed save must leave no temporary file, keep the processor's user preset
 * name, and give the message writeFailure builds for its cause. Failures are forced from outside
 * the saver: a process file-size limit, private tmpfs mounts that are full, read-only or out of
 * inodes, and an fsync override that fails with EIO or deletes the folder mid-save. The mount
 * cases need root: they fail in CI and are skipped elsewhere. The last test loads hand-edited
 * files with trailing comments and refuses truncated ones.
 */
#include <gtest/gtest.h>

#include "processor/UserPresets.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/CiRun.h"
#include "tests/support/SourceTree.h"

#if ! JUCE_WINDOWS
#include <csignal>
#include <sys/resource.h>
#endif
#if JUCE_LINUX
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#endif

using namespace presettest;

namespace
{

// Hints shared by the failure rows below.
const juce::String readOnly ("Check that the folder is not read-only.");
const juce::String diskFull ("The disk is full.");

// The full expected message: a fixed lead-in, the target's full path, then the hint for the
// failing cause.
juce::String writeFailure (const juce::File& target, const juce::String& hint)
{
    return "The preset could not be written to " + target.getFullPathName() + ". " + hint;
}

// The whole file as bytes, so old and new contents can be compared exactly.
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
    // Only the soft limit (rlim_cur) is lowered; the hard limit stays. Ignoring SIGXFSZ means that
    // going past the limit shortens the write instead of killing the test process.
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    // Puts back the original limit and signal handler when the guard leaves scope.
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
    // The saved preset must be longer than 300 bytes, so that the 300-byte limit below cuts off
    // the next save.
    ASSERT_GT (good.getSize(), (size_t) 300);

    automate (p, "drive", 0.9f);
    p.setUserPresetName ("Before");
    PresetFileResult result;
    {
        // Scoped so the limit is lifted before the checks read and reload the file.
        const FileSizeLimit limit (300);
        result = saveUserPreset (p, target);
    }

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, writeFailure (target, "The file is larger than the system allows."));
    EXPECT_EQ (result.file, target);
    EXPECT_EQ (p.getUserPresetName(), "Before");
    EXPECT_TRUE (contents (target) == good) << "the old preset is untouched";
    // Only the kept preset remains, so whatever temporary the save used was removed.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary left";
    // The kept file still loads as a valid preset.
    EXPECT_TRUE (loadUserPreset (p, target).ok);
}

#if JUCE_LINUX
namespace
{
// Small file systems of the test's own, mounted in a mount namespace of this thread
// alone, so nothing shows outside the test. Making one needs root.
bool privateMounts()
{
    // Evaluated once per process. unshare gives the thread its own mount namespace, and making "/"
    // recursively private keeps later mounts from showing outside it. Without root either call
    // fails, and the cached false makes every later caller skip.
    static const bool made = ::unshare (CLONE_NEWNS) == 0
                             && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

struct SmallFileSystem
{
    // A 64 KiB tmpfs by default; options can also cap the inode count. mounted is true only if
    // both the folder and the mount were made.
    explicit SmallFileSystem (const juce::File& where, const char* options = "size=64k") : folder (where)
    {
        mounted = folder.createDirectory() && ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options) == 0;
    }

    ~SmallFileSystem()
    {
        // A lazy detach, so the unmount succeeds even while something still holds the file system.
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    // Every byte taken by a filler file.
    bool fill() const
    {
        // Writes zeroed 4 KiB blocks until a write fails, which is when the tmpfs is full. Success
        // only needs some bytes to have landed.
        juce::FileOutputStream out (folder.getChildFile ("filler"), 0);
        const juce::MemoryBlock block (4096, true);
        while (out.write (block.getData(), block.getSize()))
        {
        }
        return folder.getChildFile ("filler").getSize() > 0;
    }

    // Every file the file system can hold made, with room left for bytes.
    bool fillFiles() const
    {
        int made = 0;
        // Creates empty files "file 0", "file 1", … until creation fails, which uses up every
        // inode the mount allows.
        while (folder.getChildFile ("file " + juce::String (made)).create().wasOk())
            ++made;
        return made > 0;
    }

    bool makeReadOnly() const
    {
        // Remounts the same tmpfs read-only in place. The files already on it stay readable.
        return ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    juce::File folder;
    bool mounted = false;
};

struct CurrentFolder
{
    explicit CurrentFolder (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~CurrentFolder() { previous.setAsCurrentWorkingDirectory(); }
    // The default member initializer runs before the constructor body changes directory, so this
    // captures the folder to return to.
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};
} // namespace

// A save either writes the whole preset or leaves the old one as it was, wherever the
// host was started from and however full or read-only the target's file system is.
TEST (PresetSave, EveryFailedStepKeepsTheOldPresetWhateverTheCurrentFolder)
{
    if (! privateMounts())
    {
        // In CI a missing root is a failure; elsewhere the test is skipped.
        if (kirvanetest::ciRun())
            FAIL() << "cannot make file systems for the test (it needs root)";
        GTEST_SKIP() << "cannot make file systems for the test (it needs root)";
    }

    enum class Target
    {
        roomy,
        full,
        readOnly
    };
    enum class Current
    {
        readOnly,
        otherFileSystem,
        targetFolder
    };
    struct Row
    {
        const char* name;
        Current current;
        Target target;
        bool saves;
        juce::String hint; // when it does not
    };
    // The first row succeeds even though the current folder is read-only, showing the saver never
    // writes relative to the current folder. The full-target rows then place the current folder on
    // another file system and on the target itself.
    const Row rows[] = {
        { "current folder unwritable", Current::readOnly, Target::roomy, true, {} },
        { "current folder on another file system, target full", Current::otherFileSystem, Target::full, false, diskFull },
        { "target full", Current::targetFolder, Target::full, false, diskFull },
        { "target read-only", Current::otherFileSystem, Target::readOnly, false, readOnly },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ScratchFolder scratch;
        // Two separate tmpfs mounts per row, so the target and the current folder can sit on
        // different file systems.
        const SmallFileSystem targetSystem (scratch.folder.getChildFile ("target"));
        const SmallFileSystem currentSystem (scratch.folder.getChildFile ("current"));
        ASSERT_TRUE (targetSystem.mounted && currentSystem.mounted);

        KRVNProcessor p;
        automate (p, "drive", 0.2f);
        const auto target = targetSystem.folder.getChildFile ("Old.kirvanepreset");
        // A first save while the disk is roomy gives the old preset that must be protected.
        ASSERT_TRUE (saveUserPreset (p, target).ok);
        const auto old = contents (target);

        if (row.target == Target::full)
        {
            ASSERT_TRUE (targetSystem.fill());
        }
        if (row.target == Target::readOnly)
        {
            ASSERT_TRUE (targetSystem.makeReadOnly());
        }
        if (row.current == Current::readOnly)
        {
            ASSERT_TRUE (currentSystem.makeReadOnly());
        }
        // Counted after filling, so the filler file is included and only a leftover temporary
        // would change the count.
        const auto targetFiles = targetSystem.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        // The working directory changes for the saves of this row only and is restored when the
        // row's scope ends.
        const CurrentFolder current (row.current == Current::targetFolder ? targetSystem.folder : currentSystem.folder);
        automate (p, "drive", 0.9f);
        p.setUserPresetName ("Before");
        const auto result = saveUserPreset (p, target);
        // A second save to a fresh name without an extension. On success the user name becomes
        // "New". On failure no "New.kirvanepreset" may appear, not even an empty one.
        const auto fresh = saveUserPreset (p, targetSystem.folder.getChildFile ("New"));

        EXPECT_EQ (result.ok, row.saves) << result.message;
        EXPECT_EQ (fresh.ok, row.saves) << fresh.message;
        // Holds in every row, including the one where that folder is writable.
        EXPECT_EQ (currentSystem.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "nothing is written into the current folder";
        if (row.saves)
        {
            KRVNProcessor other;
            ASSERT_TRUE (loadUserPreset (other, target).ok);
            EXPECT_FLOAT_EQ (plain (other, "drive"), 0.9f);
            EXPECT_EQ (p.getUserPresetName(), "New");
            continue;
        }

        EXPECT_EQ (result.message, writeFailure (target, row.hint));
        EXPECT_TRUE (contents (target) == old) << "the old preset is byte-identical";
        EXPECT_FALSE (targetSystem.folder.getChildFile ("New.kirvanepreset").exists()) << "no empty new preset";
        EXPECT_EQ (targetSystem.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), targetFiles)
            << "no temporary left";
        EXPECT_EQ (p.getUserPresetName(), "Before");
    }
}

namespace
{
// A disk that fails (EIO), which no file system the test can make will do: every
// fsync fails while this is set.
std::atomic<bool> failingDisk { false };
// A folder that the next fsync removes first, as a file manager may while a preset is
// being written into it.
juce::File folderToRemove;
std::atomic<bool> removingFolder { false };
} // namespace

// Replaces fsync for the whole test binary; RTLD_NEXT looks up the C library's own fsync once. A
// pending folder removal happens once, before syncing. While failingDisk is set, every call fails
// with EIO and syncs nothing.
extern "C" int fsync (int fd)
{
    using Sync = int (*) (int);
    static const auto next = reinterpret_cast<Sync> (dlsym (RTLD_NEXT, "fsync"));
    // exchange clears the flag as it acts, so the folder is deleted on the first fsync only and
    // the test can tell whether any fsync ran.
    if (removingFolder.exchange (false))
        folderToRemove.deleteRecursively();
    if (failingDisk)
    {
        errno = EIO;
        return -1;
    }
    return next (fd);
}

// A failed save says what failed, from the error the failing step met, and keeps the
// preset that was there.
TEST (PresetSave, AFailedSaveSaysWhatFailed)
{
    enum class Cause
    {
        readOnly,
        full,
        noFilesLeft,
        nameTooLong,
        folderInPlace,
        sizeLimit,
        diskError
    };
    struct Row
    {
        Cause cause;
        juce::String hint;
    };
    const Row rows[] = {
        { Cause::readOnly, readOnly },
        { Cause::full, diskFull },
        { Cause::noFilesLeft, "The disk cannot hold any more files." },
        { Cause::nameTooLong, "The name is too long for the disk." },
        { Cause::folderInPlace, "A folder of that name is in its place." },
        { Cause::sizeLimit, "The file is larger than the system allows." },
        { Cause::diskError, "The disk reported an error." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.hint);
        ScratchFolder scratch;
        // Only the first three causes need a tmpfs; the rest use the ordinary scratch folder.
        const bool onSmallDisk = row.cause == Cause::readOnly || row.cause == Cause::full || row.cause == Cause::noFilesLeft;
        if (onSmallDisk && ! privateMounts())
        {
            if (kirvanetest::ciRun())
                ADD_FAILURE() << "cannot make file systems for the test (it needs root)";
            // Outside CI these rows are skipped quietly, and continue lets the remaining rows
            // still run.
            continue;
        }
        std::optional<SmallFileSystem> disk;
        if (onSmallDisk)
        {
            // Capping noFilesLeft at 8 inodes makes fillFiles run out of files while bytes remain
            // free.
            disk.emplace (scratch.folder.getChildFile ("disk"), row.cause == Cause::noFilesLeft ? "size=64k,nr_inodes=8" : "size=64k");
            ASSERT_TRUE (disk->mounted);
        }
        const auto folder = onSmallDisk ? disk->folder : scratch.folder;

        KRVNProcessor p;
        automate (p, "drive", 0.2f);
        auto target = folder.getChildFile ("Old.kirvanepreset");
        ASSERT_TRUE (saveUserPreset (p, target).ok);
        // 256 characters before the extension is already past the usual 255-byte limit on a single
        // name.
        if (row.cause == Cause::nameTooLong)
            target = folder.getChildFile (juce::String::repeatedString ("n", 256) + krvn::presetfile::extension);
        if (row.cause == Cause::folderInPlace)
        {
            target = folder.getChildFile ("Taken.kirvanepreset");
            // Creating "inside" under "Taken.kirvanepreset" makes the target path a directory.
            ASSERT_TRUE (target.getChildFile ("inside").create().wasOk());
        }
        // Read after the target is chosen, so each row compares against whatever sits at its own
        // target.
        const auto old = contents (target);

        if (row.cause == Cause::readOnly)
        {
            ASSERT_TRUE (disk->makeReadOnly());
        }
        if (row.cause == Cause::full)
        {
            ASSERT_TRUE (disk->fill());
        }
        if (row.cause == Cause::noFilesLeft)
        {
            ASSERT_TRUE (disk->fillFiles());
        }
        // Counted after any filling, so only a leftover temporary would change it.
        const auto entries = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        automate (p, "drive", 0.9f);
        p.setUserPresetName ("Before");
        PresetFileResult result;
        {
            // Only the sizeLimit row gets a limit, and the unique_ptr lifts it right after the
            // save.
            const std::unique_ptr<FileSizeLimit> limit (row.cause == Cause::sizeLimit ? new FileSizeLimit (300) : nullptr);
            // Set only around the save, so the checks that follow can read files again.
            failingDisk = row.cause == Cause::diskError;
            result = saveUserPreset (p, target);
            failingDisk = false;
        }

        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.message, writeFailure (target, row.hint));
        EXPECT_EQ (result.file, target);
        EXPECT_EQ (p.getUserPresetName(), "Before");
        // Compared as strings so a mismatch prints the contents.
        EXPECT_EQ (contents (target).toString(), old.toString()) << "what was there is kept";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), entries) << "no temporary left";
    }
}
#endif

#if JUCE_LINUX
// The presets folder removed after the temporary file was made: the message names that.
TEST (PresetSave, AFolderRemovedDuringTheWriteSaysSo)
{
    ScratchFolder scratch;
    const auto folder = scratch.folder.getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Gig.kirvanepreset");

    KRVNProcessor p;
    automate (p, "drive", 0.4f);
    p.setUserPresetName ("Before");
    // Set just before the save, so the first fsync the save makes deletes the folder before
    // syncing.
    folderToRemove = folder;
    removingFolder = true;
    const auto result = saveUserPreset (p, target);
    // If the flag is still set, no fsync ran. The exchange also clears it so later saves are
    // unaffected.
    const bool removed = ! removingFolder.exchange (false);
    folderToRemove = juce::File();

    ASSERT_TRUE (removed) << "the save wrote nothing";
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, writeFailure (target, "Its folder is no longer there."));
    EXPECT_EQ (p.getUserPresetName(), "Before");
    // The folder is really gone, and the save did not create it again.
    EXPECT_FALSE (folder.exists());
}
#endif

// The temporary file must fit wherever the preset's own name fits.
TEST (PresetSave, NamesAtTheFileNameLengthLimitSave)
{
    ScratchFolder scratch;
    KRVNProcessor p;
    automate (p, "drive", 0.7f);
    const auto extension = juce::String (krvn::presetfile::extension);
    // 255 is the per-name limit on common Linux file systems, and this name with its extension is
    // exactly that long.
    const auto longest = juce::String::repeatedString ("n", 255 - extension.length()) + extension;
    const auto target = scratch.folder.getChildFile (longest);

    const auto result = saveUserPreset (p, target);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.file, target);
    // Only the preset itself, with no temporary left beside it.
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
    // The root left open; each case appends what follows it.
    const juce::String body = "<KirvaneEffect product=\"KirvaneEffect\">\n  <PARAM id=\"drive\" value=\"0.8\"/>\n";
    struct Case
    {
        juce::String name;
        juce::String text;
        bool loads;
    };
    // The first three close the root and then add comments. The last three are cut short or leave
    // the root unclosed; an end tag inside a comment does not count.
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
    // A checked-in fixture with a comment after its root, which must load and set tone to 0.25.
    const auto fixture = loadUserPreset (p, fixtures.getChildFile ("comment-after-root.kirvanepreset"));
    ASSERT_TRUE (fixture.ok) << fixture.message;
    EXPECT_FLOAT_EQ (plain (p, "tone"), 0.25f);
}
