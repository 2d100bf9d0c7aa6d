#include "update/UpdateChecker.h"

#include "update/DownloadFolder.h"

#include <juce_cryptography/juce_cryptography.h>

#include <system_error>
#include <thread>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace zevavorevi::update
{

namespace
{
constexpr int manifestLimit = 1048576;
constexpr int listBlock = 16384;
constexpr int downloadBlock = 65536;
constexpr const char* noAnswer = "no answer from the update server (are you online?)";

// A reason after its lead-in: in parentheses, or after a colon where it holds
// parentheses of its own (a path may too), so that none nest.
juce::String withReason (const juce::String& leadIn, const juce::String& reason)
{
    return reason.containsAnyOf ("()") ? leadIn + ": " + reason : leadIn + " (" + reason + ")";
}

// Jobs handed off by releaseJob and not yet ended.
std::atomic<int> jobsStillRunning { 0 };

// How long the host's thread waits for them where JUCE shuts down. A cancelled read
// ends within a second (JUCE's curl loop sees the cancel once its select() times out).
// A cancelled name lookup or connect may hold its thread far longer (libcurl joins its
// resolver thread; select() waits for the connect timeout), touching nothing until
// then: waiting for that would only keep the host from quitting.
constexpr int shutdownWaitMs = 2000;

// Deleted where JUCE shuts down (the host lets go of the plug-in's last instance, or a
// program leaves its JUCE initialiser), before any static data dies: a job that ends in
// time finishes while what it uses still exists. The module itself stays loaded anyway
// (krvn::keepModuleLoaded), so a job that outlives the wait never runs in unmapped code.
struct WaitForReleasedJobsAtShutdown : public juce::DeletedAtShutdown
{
    ~WaitForReleasedJobsAtShutdown() override
    {
        waitForReleasedJobs (shutdownWaitMs);
        exists = false;
    }

    // Made by releaseJob on the message thread, where JUCE also shuts down.
    static void ensureExists()
    {
        if (! std::exchange (exists, true))
            new WaitForReleasedJobsAtShutdown();
    }

    static inline bool exists = false;
};

#if ! JUCE_WINDOWS
// Starts a program with no shell, in its own session, reaped by nobody's waiting: it
// keeps only standard input and outputs (on /dev/null) and, when given, the open
// file it is started from. True once the program has replaced the child.
bool startDetached (const juce::StringArray& arguments, int fileToRun)
{
    if (arguments.isEmpty())
        return false;

    std::vector<std::string> strings;
    for (const auto& a : arguments)
        strings.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int report[2];
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const auto child = ::fork();

    if (child == 0)
    {
        // Only async-signal-safe calls from here on.
        ::setsid();

        if (::fork() != 0)
            ::_exit (0);

        const auto reportFd = ::fcntl (report[1], F_DUPFD_CLOEXEC, 10);
        const auto runFd = fileToRun >= 0 ? ::fcntl (fileToRun, F_DUPFD, 10) : -1;
        const auto null = ::open ("/dev/null", O_RDWR);

        if (reportFd < 0 || null < 0 || (fileToRun >= 0 && runFd < 0))
            ::_exit (127);

        for (int fd = 0; fd < 3; ++fd)
            ::dup2 (null, fd);

        // A script is read by its interpreter through /dev/fd/3, so that one stays open;
        // the report goes to 4 and closes when the program starts.
        if (runFd >= 0)
            ::dup2 (runFd, 3);
        else
            ::close (3);

        if (::dup3 (reportFd, 4, O_CLOEXEC) != 4)
            ::_exit (127);

#ifdef SYS_close_range
        if (::syscall (SYS_close_range, 5u, ~0u, 0u) != 0)
#endif
            for (int fd = 5, last = (int) juce::jmin (::sysconf (_SC_OPEN_MAX), 65536L); fd < last; ++fd)
                ::close (fd);

        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);

        if (runFd >= 0)
            ::fexecve (3, argv.data(), environ);
        else
            ::execvp (argv[0], argv.data());

        const int error = errno;
        [[maybe_unused]] const auto written = ::write (4, &error, sizeof (error));
        ::_exit (127);
    }

    ::close (report[1]);

    if (child < 0)
    {
        ::close (report[0]);
        return false;
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    // The report pipe closes without a word when the program started.
    int error = 0;
    ssize_t got;
    while ((got = ::read (report[0], &error, sizeof (error))) < 0 && errno == EINTR) {}
    ::close (report[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}
#endif
}

juce::File downloadRoot()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
#if JUCE_WINDOWS
    // The temporary folder is the user's own here.
    return temp.getChildFile ("Kel Samples Updates");
#else
    // A shared temporary folder is everyone's: the name is this user's.
    return temp.getChildFile ("Kel Samples Updates-" + juce::String ((int) ::geteuid()));
#endif
}

//==============================================================================
// An installer opened once: its digest is read from this opening and (on Linux) it
// is started from it too, so nothing put in its place by name is checked or run.
// Reads in large blocks, and reads as ended once its job is cancelled.
class UpdateChecker::InstallerFile : public juce::InputStream
{
public:
    static std::unique_ptr<InstallerFile> open (const juce::File& file, const std::atomic<bool>* cancelled)
    {
#if JUCE_WINDOWS
        std::unique_ptr<InstallerFile> opened (new InstallerFile (cancelled));
        // Nobody may write, rename or delete it while it is held.
        opened->handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        LARGE_INTEGER size {};
        BY_HANDLE_FILE_INFORMATION info {};

        if (opened->handle == INVALID_HANDLE_VALUE || ! ::GetFileInformationByHandle (opened->handle, &info)
            || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0
            || ! ::GetFileSizeEx (opened->handle, &size))
            return {};

        opened->size = size.QuadPart;
        return opened;
#else
        return adopt (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), cancelled);
#endif
    }

    static std::unique_ptr<InstallerFile> open (const DownloadFolder& folder, const juce::String& name,
                                                const std::atomic<bool>* cancelled)
    {
#if JUCE_WINDOWS
        return open (folder.getFile().getChildFile (name), cancelled);
#else
        return adopt (folder.openForReading (name), cancelled);
#endif
    }

    ~InstallerFile() override
    {
#if JUCE_WINDOWS
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle (handle);
#else
        if (fd >= 0)
            ::close (fd);
#endif
    }

    // Starts the installer this object holds.
    bool start (const juce::File& file)
    {
#if JUCE_WINDOWS
        // Held open, so the file started by name is the one that was checked.
        return file.startAsProcess();
#else
        juce::ignoreUnused (file);

        if (::fchmod (fd, S_IRWXU) != 0)
            return false;

        return startDetached ({ file.getFullPathName() }, fd);
#endif
    }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int bytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;

        while (done < bytes)
        {
            if (used == held)
            {
                if (cancelled != nullptr && cancelled->load())
                    break;

                used = 0;
                held = readBlock (buffer.get(), blockSize);

                if (held <= 0)
                {
                    held = 0;
                    break;
                }
            }

            const auto n = juce::jmin (bytes - done, held - used);
            std::memcpy (out + done, buffer.get() + used, (size_t) n);
            used += n;
            done += n;
        }

        position += done;
        return done;
    }

private:
    explicit InstallerFile (const std::atomic<bool>* cancelledFlag) : cancelled (cancelledFlag) {}

#if ! JUCE_WINDOWS
    // Takes over fd, opened without following a link: a regular file, this user's own,
    // and written by nobody else.
    static std::unique_ptr<InstallerFile> adopt (int fd, const std::atomic<bool>* cancelled)
    {
        std::unique_ptr<InstallerFile> opened (new InstallerFile (cancelled));
        opened->fd = fd;
        struct stat info
        {
        };

        if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()
            || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return {};

        opened->size = info.st_size;
        return opened;
    }
#endif

    int readBlock (char* destination, int bytes)
    {
#if JUCE_WINDOWS
        DWORD got = 0;
        return ::ReadFile (handle, destination, (DWORD) bytes, &got, nullptr) ? (int) got : -1;
#else
        ssize_t got;
        while ((got = ::read (fd, destination, (size_t) bytes)) < 0 && errno == EINTR) {}
        return (int) got;
#endif
    }

    static constexpr int blockSize = 65536;

#if JUCE_WINDOWS
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif
    juce::int64 size = 0, position = 0;
    const std::atomic<bool>* cancelled = nullptr;
    juce::HeapBlock<char> buffer { blockSize };
    int held = 0, used = 0;
};

//==============================================================================
UpdateChecker::Job::Job (std::function<void (Job&)> taskToRun, int jobNumber)
    : juce::Thread ("Kel Samples updater"), task (std::move (taskToRun)), id (jobNumber)
{
}

UpdateChecker::Job::~Job()
{
    stopThread (8000);
}

void UpdateChecker::Job::run()
{
    task (*this);
}

void releaseJob (std::unique_ptr<UpdateChecker::Job> job)
{
    // A job whose thread has ended holds no stream, and its folder is dealt with.
    if (job == nullptr || ! job->isThreadRunning())
        return;

    auto* running = job.release();
    ++jobsStillRunning;
    WaitForReleasedJobsAtShutdown::ensureExists();

    // A thread of the standard library's: one of juce::Thread::launch can delete itself
    // while launch still releases a lock inside it.
    try
    {
        std::thread ([running] {
            // The folder first: while the name lookup waits there is no file open in it yet.
            running->deleteFolder();
            running->cancelTransfer();
            running->waitForThreadToExit (-1);
            delete running;
            --jobsStillRunning;
        }).detach();
    }
    catch (const std::system_error&)
    {
        // Left alone rather than waited for: its thread still uses it.
        --jobsStillRunning;
    }
}

bool waitForReleasedJobs (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (jobsStillRunning.load() > 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

void UpdateChecker::Job::cancelTransfer()
{
    const juce::ScopedLock sl (lock);

    // Makes a connect or read in progress on the job thread return.
    if (stream != nullptr)
        stream->cancel();
}

void UpdateChecker::Job::deleteFolder()
{
    std::shared_ptr<DownloadFolder> taken;

    {
        const juce::ScopedLock sl (lock);
        taken = std::exchange (folder, nullptr);
    }

    if (taken != nullptr)
        taken->remove();
}

void UpdateChecker::Job::deleteStream()
{
    const juce::ScopedLock sl (lock);
    stream.reset();
}

bool UpdateChecker::Job::openStream (const juce::String& url, const juce::String& extraHeaders, FetchResult& result)
{
    if (cancelled)
    {
        result.error = "cancelled";
        return false;
    }

    juce::WebInputStream* opened = nullptr;

    {
        const juce::ScopedLock sl (lock);
        stream = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
        stream->withConnectionTimeout (20000).withNumRedirectsToFollow (0);

        if (extraHeaders.isNotEmpty())
            stream->withExtraHeaders (extraHeaders);

        if (cancelled)
            stream->cancel();

        opened = stream.get();
    }

    // Connecting runs outside the lock so that a cancel can interrupt it.
    const auto connected = opened->connect (nullptr);
    result.status = connected ? opened->getStatusCode() : 0;

    if (cancelled)
        result.error = "cancelled";
    else if (! connected || opened->isError())
        result.error = noAnswer;
    else if (result.status != 200)
        result.error = "the update server answered " + juce::String (result.status);

    if (result.error.isEmpty())
        return true;

    deleteStream();
    return false;
}

UpdateChecker::FetchResult UpdateChecker::Job::fetchToMemory (const juce::String& url, int maxBytes)
{
    FetchResult result;

    if (! openStream (url, "Cache-Control: no-cache\r\n", result))
        return result;

    {
        juce::MemoryOutputStream out (result.body, false);
        juce::HeapBlock<char> block (listBlock);
        auto ended = false;

        while (! cancelled)
        {
            const auto got = stream->read (block.get(), listBlock);

            if (got <= 0)
            {
                ended = true;
                break;
            }

            out.write (block.get(), static_cast<size_t> (got));

            if (out.getDataSize() > static_cast<size_t> (maxBytes))
            {
                result.error = "the reply was too large";
                break;
            }
        }

        out.flush();

        // A reply that a dropped or stalled connection cut short is a failed transfer,
        // not a list that does not read.
        if (ended)
        {
            const auto got = static_cast<juce::int64> (out.getDataSize());
            const auto expected = stream->getTotalLength();

            if (stream->isError() || (expected >= 0 && got != expected))
                result.error = "the reply stopped part way"
                               + (expected >= 0 ? ", after " + juce::String (got) + " of " + juce::String (expected) + " bytes"
                                                : juce::String());
        }
    }

    deleteStream();

    if (cancelled)
        result.error = "cancelled";

    return result;
}

UpdateChecker::FetchResult UpdateChecker::Job::downloadToFile (const juce::String& url, const DownloadFolder& destination,
                                                               const juce::String& fileName, juce::int64 expectedSize,
                                                               std::function<bool (juce::int64)> progressCallback)
{
    FetchResult result;

    if (! openStream (url, {}, result))
        return result;

    const auto out = destination.createFile (fileName);

    if (out == nullptr)
    {
        deleteStream();
        result.error = "could not write to " + destination.getFile().getFullPathName();
        return result;
    }

    juce::HeapBlock<char> block (downloadBlock);
    juce::int64 total = 0;

    while (! cancelled)
    {
        const auto got = stream->read (block.get(), downloadBlock);

        if (got <= 0)
            break;

        total += got;

        // The surplus block is never written.
        if (total > expectedSize)
        {
            result.error = "the download is larger than the update list says";
            break;
        }

        if (! out->write (block.get(), static_cast<size_t> (got)))
        {
            result.error = "could not write the download (is the disk full?)";
            break;
        }

        if (progressCallback != nullptr && ! progressCallback (total))
            cancelled = true;
    }

    out->flush();
    deleteStream();

    if (cancelled)
        result.error = "cancelled";
    else if (result.error.isEmpty() && total != expectedSize)
        result.error = "the download stopped part way (" + juce::String (total) + " of "
                       + juce::String (expectedSize) + " bytes)";

    return result;
}

//==============================================================================
void runCheck (const UpdateChecker::CheckRequest& request, UpdateChecker::Job& job)
{
    auto result = job.fetchToMemory (request.manifestUrl, manifestLimit);

    if (job.cancelled)
        return;

    // The address is a build setting; it must still meet the same policy as an installer's.
    const juce::StringArray ownHost { asciiLowerCase (juce::URL (request.manifestUrl).getDomain()) };

    if (! isAllowedUrl (request.manifestUrl, ownHost))
        result.error = "the update address is not https";

    if (result.status != 200 || result.error.isNotEmpty())
    {
        // "No answer" only where there was none; otherwise the lead-in says what went wrong.
        const auto reason = result.error == noAnswer ? juce::String ("No answer from the update server (are you online?)")
                                                     : withReason ("The update information could not be fetched", result.error);
        UpdateChecker::postToMessageThread (job, [reason] (UpdateChecker& c) {
            c.showFailure ("Couldn't check for updates", reason + ". Check your internet connection and try again, or get "
                                                                  "the latest version from the download page.");
        });
        return;
    }

    const auto parsed = parseManifest (result.body.getData(), result.body.getSize(), request.publicKey, &job.cancelled);

    if (job.cancelled)
        return;

    if (parsed.error != UpdateChecker::ManifestResult::fine)
    {
        const auto message = parsed.message;
        UpdateChecker::postToMessageThread (job, [message] (UpdateChecker& c) {
            c.showFailure ("Couldn't check for updates", "The update information could not be verified (" + message
                                                             + "), so nothing was downloaded. Please get the latest "
                                                               "version from the download page.");
        });
        return;
    }

    const auto check = pickUpdate (parsed.manifest, request.productKey, request.currentVersion,
                                   request.platformKey, request.osVersion);
    const auto hosts = parsed.manifest.allowedHosts;
    const auto key = request.platformKey;
    const auto os = request.osVersion;

    UpdateChecker::postToMessageThread (job, [check, hosts, key, os] (UpdateChecker& c) {
        c.allowedHosts = hosts;
        c.applyCheckResult (check, key, os);
    });
}

void runDownload (const UpdateChecker::DownloadRequest& request, UpdateChecker::Job& job)
{
    const auto post = [&job] (std::function<void (UpdateChecker&)> fn) { UpdateChecker::postToMessageThread (job, std::move (fn)); };
    const auto fail = [&post] (const juce::String& error) {
        const auto reason = withReason ("The update could not be downloaded", error);
        post ([reason] (UpdateChecker& c) {
            c.showFailure ("The download didn't finish",
                           reason + ". Nothing was installed. Try again, or get the installer from the download page.");
        });
    };

    if (! request.trusted)
    {
        post ([] (UpdateChecker& c) { refuseDownload (c); });
        return;
    }

    // Earlier downloads of this product go, finished or not.
    juce::String refused;
    const auto folder = DownloadFolder::make (request.productKey, refused);

    if (folder == nullptr)
    {
        fail (refused);
        return;
    }

    {
        const juce::ScopedLock sl (job.lock);
        job.folder = folder;

        if (job.cancelled)
        {
            folder->remove();
            return;
        }
    }

    const auto fileName = request.productKey + "-" + versionToString (request.version) + installerSuffix();
    const auto file = folder->getFile().getChildFile (fileName);

    auto lastPost = juce::Time::getMillisecondCounter() - 1000;
    const auto expected = request.platform.size;

    const auto progress = [&] (juce::int64 n) {
        if (job.threadShouldExit())
            return false;

        const auto now = juce::Time::getMillisecondCounter();

        if (static_cast<juce::uint32> (now - lastPost) < 80 && n != expected)
            return true;

        lastPost = now;
        post ([n] (UpdateChecker& c) {
            c.bytesDone = n;
            c.progress = c.platform.size <= 0 ? 0.0 : static_cast<double> (n) / static_cast<double> (c.platform.size);

            if (c.overlay != nullptr)
                c.overlay->refreshProgress();
        });
        return true;
    };

    const auto result = job.downloadToFile (request.platform.url, *folder, fileName, expected, progress);

    if (job.cancelled)
    {
        folder->remove();
        return;
    }

    if (result.status != 200 || result.error.isNotEmpty())
    {
        folder->remove();
        fail (result.error);
        return;
    }

    post ([] (UpdateChecker& c) {
        c.state = UpdateChecker::State::verifying;
        c.showOverlay();
    });

    const auto verified = verifyInstaller (*folder, fileName, request.platform, &job.cancelled) != nullptr;

    if (job.cancelled)
    {
        folder->remove();
        return;
    }

    if (verified)
    {
        // Kept from here on: the next job's start must not take it for a cancelled download.
        {
            const juce::ScopedLock sl (job.lock);
            job.folder = nullptr;
        }

        post ([file, folder] (UpdateChecker& c) {
            c.installerPath = file;
            c.installerFolder = folder;
            c.state = UpdateChecker::State::readyToInstall;
            c.showOverlay();
        });
    }
    else if (! folder->stillHolds (fileName))
    {
        // Deleted from outside while it was checked: gone, not changed.
        folder->remove();
        post ([] (UpdateChecker& c) { c.reportRemovedDownload(); });
    }
    else
    {
        folder->remove();
        post ([] (UpdateChecker& c) { c.reportBadDownload(); });
    }
}

juce::File makeDownloadFolder (const juce::String& productKey)
{
    juce::String refused;
    const auto folder = DownloadFolder::make (productKey, refused);
    return folder != nullptr ? folder->getFile() : juce::File();
}

namespace
{
// The opened installer, if it has the listed size and digest and was read whole.
std::shared_ptr<UpdateChecker::InstallerFile> ifListed (std::unique_ptr<UpdateChecker::InstallerFile> opened,
                                                        const UpdateChecker::Platform& platform,
                                                        const std::atomic<bool>* cancelled)
{
    if (opened == nullptr || opened->getTotalLength() != platform.size)
        return {};

    const auto actual = juce::SHA256 (*opened, -1).toHexString().toLowerCase();

    if ((cancelled != nullptr && cancelled->load()) || opened->getPosition() != platform.size
        || actual != platform.sha256.toLowerCase())
        return {};

    return opened;
}
} // namespace

std::shared_ptr<UpdateChecker::InstallerFile> verifyInstaller (const DownloadFolder& folder, const juce::String& name,
                                                               const UpdateChecker::Platform& platform,
                                                               const std::atomic<bool>* cancelled)
{
    return ifListed (UpdateChecker::InstallerFile::open (folder, name, cancelled), platform, cancelled);
}

std::shared_ptr<UpdateChecker::InstallerFile> verifyInstaller (const juce::File& file, const UpdateChecker::Platform& platform,
                                                               const std::atomic<bool>* cancelled)
{
    const auto folder = DownloadFolder::reopen (file.getParentDirectory());
    return folder != nullptr ? verifyInstaller (*folder, file.getFileName(), platform, cancelled) : nullptr;
}

bool verifyDownload (const juce::File& file, const UpdateChecker::Platform& platform)
{
    return ifListed (UpdateChecker::InstallerFile::open (file, nullptr), platform, nullptr) != nullptr;
}

void refuseDownload (UpdateChecker& checker)
{
    checker.showFailure ("Download refused", "The installer's address is not one we trust.");
}

void openWebPage (const juce::String& page)
{
#if JUCE_WINDOWS
    juce::URL (page).launchInDefaultBrowser();
#else
    // JUCE's opener goes through a shell; the address is one argument here.
    startDetached ({ "xdg-open", page }, -1);
#endif
}

void openInstaller (std::shared_ptr<UpdateChecker::InstallerFile> verified, const juce::File& installer,
                    UpdateChecker& checker)
{
    if (verified == nullptr)
    {
        const auto held = std::exchange (checker.installerFolder, nullptr);
        checker.installerPath = juce::File();

        // Gone is not the same as changed: nothing here says the download was tampered with.
        if (held != nullptr && ! held->stillHolds (installer.getFileName()))
        {
            checker.reportRemovedDownload();
            return;
        }

        if (held != nullptr)
            held->remove();
        else if (const auto folder = DownloadFolder::reopen (installer.getParentDirectory()))
            folder->remove();

        checker.reportBadDownload();
        return;
    }

    if (verified->start (installer))
    {
        checker.state = UpdateChecker::State::installerOpen;
        checker.showOverlay();
        return;
    }

    checker.showFailure ("The installer didn't open", systemName() + " would not start the installer. It is saved at "
                                                          + installer.getFullPathName()
                                                          + " -- you can open it from there, or get it from the download page.");
}

} // namespace zevavorevi::update
