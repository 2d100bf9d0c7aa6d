#include "update/DownloadFolder.h"

#include "update/UpdateChecker.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>
#endif

namespace zevavorevi::update
{

namespace
{
juce::String notPrivate (const juce::File& folder)
{
    return folder.getFullPathName() + " is not private to you";
}

juce::String couldNotWrite (const juce::File& rootFile)
{
    return "could not write to " + rootFile.getFullPathName();
}

juce::String newFolderName (const juce::String& productKey)
{
    return productKey + "-" + juce::String::toHexString (juce::Random().nextInt64());
}

#if ! JUCE_WINDOWS
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Writes straight to a file descriptor it owns.
class DescriptorOutputStream : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor) : fd (descriptor) {}
    ~DescriptorOutputStream() override { ::close (fd); }

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t bytes) override
    {
        auto* from = static_cast<const char*> (data);

        while (bytes > 0)
        {
            const auto done = ::write (fd, from, bytes);

            if (done < 0 && errno == EINTR)
                continue;

            if (done <= 0)
                return false;

            from += done;
            bytes -= static_cast<size_t> (done);
            position += done;
        }

        return true;
    }

private:
    int fd;
    juce::int64 position = 0;
};

// Whether only its owner, this user or the system, can rename or replace what lies in it.
bool onlyOwnerCanChange (const struct stat& info)
{
    const auto ownedHere = info.st_uid == ::geteuid() || info.st_uid == 0;
    const auto othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return ownedHere && (! othersWrite || (info.st_mode & S_ISVTX) != 0);
}

// The root opened, or -1 with error set. It must be a folder of this user's reached
// through no link (made private if it is not), in a folder where nobody else can rename
// it: in a shared folder without the sticky bit, another user could swap it for their
// own at any moment.
int openRoot (const juce::File& rootFile, bool create, juce::String& error)
{
    const auto path = rootFile.getFullPathName().toRawUTF8();

    if (create && ::mkdir (path, S_IRWXU) != 0 && errno != EEXIST)
    {
        error = couldNotWrite (rootFile);
        return -1;
    }

    const auto fd = ::open (path, folderFlags);
    struct stat info
    {
    };
    auto ok = fd >= 0 && ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid();

    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ok = ::fchmod (fd, S_IRWXU) == 0;

    if (! ok)
    {
        if (fd >= 0)
            ::close (fd);

        error = notPrivate (rootFile);
        return -1;
    }

    // The folder it lies in now, whatever its path names by now.
    const auto parent = ::openat (fd, "..", folderFlags);
    struct stat parentInfo
    {
    };
    ok = parent >= 0 && ::fstat (parent, &parentInfo) == 0 && onlyOwnerCanChange (parentInfo);

    if (parent >= 0)
        ::close (parent);

    if (ok)
        return fd;

    ::close (fd);
    // The root is this user's own; the folder it lies in is what others can change.
    error = notPrivate (rootFile.getParentDirectory());
    return -1;
}

// The names in the folder dir, but "." and "..", as the bytes the system gave.
std::vector<std::string> namesIn (int dir)
{
    std::vector<std::string> names;
    const auto fd = ::openat (dir, ".", folderFlags); // closedir closes this one, not dir

    if (fd < 0)
        return names;

    auto* entries = ::fdopendir (fd);

    if (entries == nullptr)
    {
        ::close (fd);
        return names;
    }

    while (const auto* entry = ::readdir (entries))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);

    ::closedir (entries);
    return names;
}

// Deletes name in the folder dir, with everything in it, following no link.
void removeTree (int dir, const char* name)
{
    if (::unlinkat (dir, name, 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;

    if (const auto fd = ::openat (dir, name, folderFlags); fd >= 0)
    {
        for (const auto& n : namesIn (fd))
            removeTree (fd, n.c_str());

        ::close (fd);
    }

    ::unlinkat (dir, name, AT_REMOVEDIR);
}

// Whether the open folder is still the one named so in the root.
bool isNamed (int root, const char* name, int folder)
{
    struct stat named
    {
    }, opened {};
    return ::fstatat (root, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat (folder, &opened) == 0
           && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Why the folder could not be locked (flock's errno), unless another instance holds it (the
// lock would block): then empty text. Any other failure is no hold, and trying again
// would not help.
juce::String lockFailure (int reason, const juce::File& folder)
{
    if (reason == EWOULDBLOCK)
        return {};

    return "could not lock " + folder.getFullPathName() + " (" + juce::String (std::strerror (reason)) + ")";
}

// Earlier downloads of this product go, finished or not: the root's folders named so,
// but those another instance still holds (a download running, or an installer it keeps).
// False, with error set, when a folder could not be locked for a reason of its own.
bool removeFolders (int root, const juce::File& rootFile, const juce::String& pattern, juce::String& error)
{
    for (const auto& name : namesIn (root))
    {
        if (! juce::String::fromUTF8 (name.c_str()).matchesWildcard (pattern, ! juce::File::areFileNamesCaseSensitive()))
            continue;

        const auto fd = ::openat (root, name.c_str(), folderFlags);

        if (fd < 0)
            continue;

        // Held while deleted: no instance can take it up meanwhile.
        const auto lockError = ::flock (fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        const auto held = lockError == 0;
        const auto failure = held ? juce::String() : lockFailure (lockError, rootFile.getChildFile (juce::String::fromUTF8 (name.c_str())));

        if (held && isNamed (root, name.c_str(), fd))
            removeTree (root, name.c_str());

        ::close (fd);

        if (failure.isNotEmpty())
        {
            error = failure;
            return false;
        }
    }

    return true;
}
#endif
} // namespace

std::shared_ptr<DownloadFolder> DownloadFolder::make (const juce::String& productKey, juce::String& error)
{
    const auto rootFile = downloadRoot();
    const auto pattern = productKey + "-*";

#if JUCE_WINDOWS
    // The temporary folder is the user's own here.
    rootFile.createDirectory();

    if (! rootFile.isDirectory() || rootFile.isSymbolicLink())
    {
        error = notPrivate (rootFile);
        return {};
    }

    for (const auto& old : rootFile.findChildFiles (juce::File::findDirectories, false, pattern))
        old.deleteRecursively();

    const auto folderFile = rootFile.getNonexistentChildFile (newFolderName (productKey), "", false);

    if (! folderFile.createDirectory().wasOk())
    {
        error = couldNotWrite (rootFile);
        return {};
    }

    return std::shared_ptr<DownloadFolder> (new DownloadFolder (folderFile));
#else
    const auto root = openRoot (rootFile, true, error);

    if (root < 0)
        return {};

    std::shared_ptr<DownloadFolder> made (new DownloadFolder (rootFile));
    made->root = root;

    if (! removeFolders (root, rootFile, pattern, error))
        return {};

    // A name taken already is drawn again.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = newFolderName (productKey);

        if (::mkdirat (root, name.toRawUTF8(), S_IRWXU) != 0)
        {
            if (errno == EEXIST)
                continue;

            break;
        }

        made->file = rootFile.getChildFile (name);
        made->folder = ::openat (root, name.toRawUTF8(), folderFlags);

        if (made->folder < 0)
        {
            ::unlinkat (root, name.toRawUTF8(), AT_REMOVEDIR);
            break;
        }

        // Held from here on; another instance's sweep may have taken it before that (its
        // lock then blocks ours, or the folder is gone), and a new name is drawn.
        const auto lockError = ::flock (made->folder, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
        const auto held = lockError == 0;
        const auto failure = held ? juce::String() : lockFailure (lockError, made->file);

        if (held && isNamed (root, name.toRawUTF8(), made->folder))
            return made;

        ::close (std::exchange (made->folder, -1));

        if (failure.isNotEmpty())
        {
            ::unlinkat (root, name.toRawUTF8(), AT_REMOVEDIR);
            error = failure;
            return {};
        }
    }

    error = couldNotWrite (rootFile);
    return {};
#endif
}

std::shared_ptr<DownloadFolder> DownloadFolder::reopen (const juce::File& folderFile)
{
    const auto rootFile = downloadRoot();

    if (folderFile.getParentDirectory() != rootFile)
        return {};

#if JUCE_WINDOWS
    if (! rootFile.isDirectory() || rootFile.isSymbolicLink() || ! folderFile.isDirectory() || folderFile.isSymbolicLink())
        return {};

    return std::shared_ptr<DownloadFolder> (new DownloadFolder (folderFile));
#else
    juce::String ignored;
    const auto root = openRoot (rootFile, false, ignored);

    if (root < 0)
        return {};

    std::shared_ptr<DownloadFolder> opened (new DownloadFolder (folderFile));
    opened->root = root;
    opened->folder = ::openat (root, folderFile.getFileName().toRawUTF8(), folderFlags);
    struct stat info
    {
    };

    if (opened->folder < 0 || ::fstat (opened->folder, &info) != 0 || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || ::flock (opened->folder, LOCK_SH | LOCK_NB) != 0)
        return {};

    return opened;
#endif
}

DownloadFolder::~DownloadFolder()
{
#if ! JUCE_WINDOWS
    if (folder >= 0)
        ::close (folder);

    if (root >= 0)
        ::close (root);
#endif
}

std::unique_ptr<juce::OutputStream> DownloadFolder::createFile (const juce::String& name) const
{
#if JUCE_WINDOWS
    const auto target = file.getChildFile (name);
    target.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (target, 16384);

    if (! out->openedOk())
        return {};

    return out;
#else
    const auto fd = ::openat (folder, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);

    if (fd < 0)
        return {};

    return std::make_unique<DescriptorOutputStream> (fd);
#endif
}

#if ! JUCE_WINDOWS
int DownloadFolder::openForReading (const juce::String& name) const
{
    return ::openat (folder, name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}
#endif

bool DownloadFolder::stillHolds (const juce::String& name) const
{
#if JUCE_WINDOWS
    return file.isDirectory() && file.getChildFile (name).existsAsFile();
#else
    struct stat info
    {
    };
    return folder >= 0 && isNamed (root, file.getFileName().toRawUTF8(), folder)
           && ::fstatat (folder, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode);
#endif
}

void DownloadFolder::remove() const
{
#if JUCE_WINDOWS
    file.deleteRecursively();
#else
    removeTree (root, file.getFileName().toRawUTF8());
#endif
}

} // namespace zevavorevi::update
