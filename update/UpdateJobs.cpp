#include "update/UpdateChecker.h"

#include <juce_cryptography/juce_cryptography.h>

namespace zevavorevi::update
{

namespace
{
constexpr int manifestLimit = 1048576;
constexpr int listBlock = 16384;
constexpr int downloadBlock = 65536;
constexpr int fileBuffer = 16384;
constexpr const char* noAnswer = "no answer from the update server (are you online?)";

juce::File downloadRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Kel Samples Updates");
}
}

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

        while (! cancelled)
        {
            const auto got = stream->read (block.get(), listBlock);

            if (got <= 0)
                break;

            out.write (block.get(), static_cast<size_t> (got));

            if (out.getDataSize() > static_cast<size_t> (maxBytes))
            {
                result.error = "the reply was too large";
                break;
            }
        }

        out.flush();
    }

    deleteStream();

    if (cancelled)
        result.error = "cancelled";

    return result;
}

UpdateChecker::FetchResult UpdateChecker::Job::downloadToFile (const juce::String& url, const juce::File& file,
                                                               juce::int64 expectedSize,
                                                               std::function<bool (juce::int64)> progressCallback)
{
    FetchResult result;

    if (! openStream (url, {}, result))
        return result;

    file.deleteFile();
    juce::FileOutputStream out (file, fileBuffer);

    if (! out.openedOk())
    {
        deleteStream();
        result.error = "could not write to " + file.getParentDirectory().getFullPathName();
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

        if (! out.write (block.get(), static_cast<size_t> (got)))
        {
            result.error = "could not write the download (is the disk full?)";
            break;
        }

        if (progressCallback != nullptr && ! progressCallback (total))
            cancelled = true;
    }

    out.flush();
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
    const juce::StringArray ownHost { juce::URL (request.manifestUrl).getDomain().toLowerCase() };

    if (! isAllowedUrl (request.manifestUrl, ownHost))
        result.error = "the update address is not https";

    auto* checker = request.checker;

    if (result.status != 200 || result.error.isNotEmpty())
    {
        const auto error = result.error;
        checker->postToMessageThread (job, [error] (UpdateChecker& c) {
            c.errorTitle = "Couldn't check for updates";
            c.errorMessage = "No answer from the update server (" + error + "). Check your internet connection "
                                                                            "and try again, or get the latest version from the download page.";
            c.state = UpdateChecker::State::failed;
            c.showOverlay();
        });
        return;
    }

    const auto parsed = parseManifest (result.body.toString(), request.publicKey);

    if (parsed.error != 0)
    {
        const auto message = parsed.message;
        checker->postToMessageThread (job, [message] (UpdateChecker& c) {
            c.errorTitle = "Couldn't check for updates";
            c.errorMessage = "The update information could not be verified (" + message + "), so nothing was "
                                                                                          "downloaded. Please get the latest version from the download page.";
            c.state = UpdateChecker::State::failed;
            c.showOverlay();
        });
        return;
    }

    const auto check = pickUpdate (parsed.manifest, request.productKey, request.currentVersion,
                                   request.platformKey, request.osVersion);
    const auto hosts = parsed.manifest.allowedHosts;
    const auto key = request.platformKey;
    const auto os = request.osVersion;

    checker->postToMessageThread (job, [check, hosts, key, os] (UpdateChecker& c) {
        c.allowedHosts = hosts;
        c.applyCheckResult (check, key, os);
    });
}

void runDownload (const UpdateChecker::DownloadRequest& request, UpdateChecker::Job& job)
{
    auto* checker = request.checker;

    if (! request.trusted)
    {
        checker->postToMessageThread (job, [] (UpdateChecker& c) { refuseDownload (c); });
        return;
    }

    // Earlier downloads of this product go, finished or not.
    const auto root = downloadRoot();

    for (const auto& old : root.findChildFiles (juce::File::findDirectories, false, request.productKey + "-*"))
        old.deleteRecursively();

    const auto folder = makeDownloadFolder (request.productKey);
    const auto file = folder.getChildFile (request.productKey + "-" + versionToString (request.version)
                                           + installerSuffix());

    auto lastPost = juce::Time::getMillisecondCounter() - 1000;
    const auto expected = request.platform.size;

    const auto progress = [&] (juce::int64 n) {
        if (job.threadShouldExit())
            return false;

        const auto now = juce::Time::getMillisecondCounter();

        if (static_cast<juce::uint32> (now - lastPost) < 80 && n != expected)
            return true;

        lastPost = now;
        checker->postToMessageThread (job, [n] (UpdateChecker& c) {
            c.bytesDone = n;
            c.progress = c.platform.size <= 0 ? 0.0 : static_cast<double> (n) / static_cast<double> (c.platform.size);

            if (c.overlay != nullptr)
                c.overlay->refreshProgress();
        });
        return true;
    };

    const auto result = job.downloadToFile (request.platform.url, file, expected, progress);

    if (job.cancelled)
    {
        folder.deleteRecursively();
        return;
    }

    if (result.status != 200 || result.error.isNotEmpty())
    {
        folder.deleteRecursively();
        const auto error = result.error;
        checker->postToMessageThread (job, [error] (UpdateChecker& c) {
            c.errorTitle = "The download didn't finish";
            c.errorMessage = "The update could not be downloaded (" + error + "). Nothing was installed. "
                                                                              "Try again, or get the installer from the download page.";
            c.state = UpdateChecker::State::failed;
            c.showOverlay();
        });
        return;
    }

    checker->postToMessageThread (job, [] (UpdateChecker& c) {
        c.state = UpdateChecker::State::verifying;
        c.showOverlay();
    });

    if (verifyDownload (file, request.platform))
    {
        checker->postToMessageThread (job, [file] (UpdateChecker& c) {
            c.installerPath = file;
            c.state = UpdateChecker::State::readyToInstall;
            c.showOverlay();
        });
    }
    else
    {
        folder.deleteRecursively();
        checker->postToMessageThread (job, [] (UpdateChecker& c) { c.reportBadDownload(); });
    }
}

juce::File makeDownloadFolder (const juce::String& productKey)
{
    const auto root = downloadRoot();
    root.createDirectory();

    const auto folder = root.getNonexistentChildFile (productKey + "-" + juce::String::toHexString (juce::Random().nextInt64()),
                                                      "", false);
    folder.createDirectory();
    return folder;
}

bool verifyDownload (const juce::File& file, const UpdateChecker::Platform& platform)
{
    if (! file.existsAsFile() || file.getSize() != platform.size)
        return false;

    const auto expected = platform.sha256.toLowerCase();
    juce::String actual;
    juce::FileInputStream in (file);

    if (in.openedOk())
        actual = juce::SHA256 (in, -1).toHexString().toLowerCase();

    return actual.isNotEmpty() && actual == expected;
}

void refuseDownload (UpdateChecker& checker)
{
    checker.errorTitle = "Download refused";
    checker.errorMessage = "The installer's address is not one we trust.";
    checker.state = UpdateChecker::State::failed;
    checker.showOverlay();
}

namespace
{
bool startInstaller (const juce::File& installer)
{
#if JUCE_WINDOWS
    return installer.startAsProcess();
#else
    // Started directly, not through a shell, so the path is never read as a command.
    if (! installer.setExecutePermission (true))
        return false;

    juce::ChildProcess process;
    return process.start (juce::StringArray { installer.getFullPathName() }, 0);
#endif
}
}

void openInstaller (bool verified, const juce::File& installer, UpdateChecker& checker)
{
    if (! verified)
    {
        installer.getParentDirectory().deleteRecursively();
        checker.installerPath = juce::File();
        checker.reportBadDownload();
        return;
    }

    if (startInstaller (installer))
    {
        checker.state = UpdateChecker::State::installerOpen;
        checker.showOverlay();
        return;
    }

    checker.errorTitle = "The installer didn't open";
    checker.errorMessage = systemName() + " would not start the installer. It is saved at "
                           + installer.getFullPathName()
                           + " -- you can open it from there, or get it from the download page.";
    checker.state = UpdateChecker::State::failed;
    checker.showOverlay();
}

} // namespace zevavorevi::update
