/*
 * Drives the update check as a state machine shown in an overlay over the host component.
 * checkForUpdates, startDownload and the verify step of performPrimaryAction each start one
 * background Job. A job reports back only through postToMessageThread, whose callbacks update
 * product, platform and state on the message thread. Only one job runs at a time: startJob cancels
 * the previous one. Cancelling and starting both bump jobId, so a released job's results are
 * dropped. performPrimaryAction moves on from available to downloading, from readyToInstall to
 * verifying, or opens the download page after a failure.
 */
#include "update/UpdateChecker.h"

#include "processor/ModulePin.h"
#include "update/DownloadFolder.h"

namespace zevavorevi::update
{

// Windows follows the release's installers; a Linux build only ever takes an entry
// made for Linux, so it never offers or starts a Windows installer.
juce::String platformKey()
{
#if JUCE_WINDOWS
    // The key selects this platform's entry in the update list.
    return "win-x64";
#else
    return "linux-x64";
#endif
}

// The system's name as the failure messages show it.
juce::String systemName()
{
#if JUCE_WINDOWS
    return "Windows";
#else
    return "Linux";
#endif
}

juce::String installerSuffix()
{
#if JUCE_WINDOWS
    return "-Setup.exe";
#else
    return "-Setup.run";
#endif
}

namespace
{
// The three states in which a job may be running. dismiss cancels only in these, and
// checkForUpdates starts no second check while one holds.
bool isBusy (UpdateChecker::State state)
{
    return state == UpdateChecker::State::checking || state == UpdateChecker::State::downloading
           || state == UpdateChecker::State::verifying;
}
}

// The product key joins the id with the edition suffix, so each edition looks itself up under its
// own key.
UpdateChecker::UpdateChecker (const juce::String& productId, const juce::String& version,
                              juce::Component& hostComponent, juce::LookAndFeel* laf)
    : productKey (productId + updateEditionSuffix()),
      currentVersion (version),
      host (hostComponent),
      lookAndFeel (laf)
{
    // selfReference is the weak reference that each job copies as its owner.
    selfReference = this;
    host.addComponentListener (this);
}

UpdateChecker::~UpdateChecker()
{
    // Cancelling first hands the job off and bumps jobId, so whatever it still posts is dropped.
    cancelJob();
    host.removeComponentListener (this);

    if (overlay != nullptr)
        host.removeChildComponent (overlay.get());

    // From here on every queued result finds no checker.
    selfReference = nullptr;
    // Clearing the master invalidates every weak reference taken from this object, not only
    // selfReference.
    masterReference.clear();

    job.reset();
    overlay.reset();
}

void UpdateChecker::checkForUpdates()
{
    // While a job runs, a new request only shows the overlay again; no second job starts.
    if (isBusy (state))
    {
        showOverlay();
        return;
    }

    // The version is parsed before anything is reset, so a bad version string leaves the earlier
    // round's results in place and only shows a failure.
    const auto parsed = parseVersion (currentVersion);

    if (! parsed.has_value())
    {
        showFailure ("Couldn't check for updates", "This build's version (" + currentVersion + ") is not a version number.");
        return;
    }

    // Results of any earlier round are cleared, so nothing of them carries into this one.
    product = Product();
    allowedHosts.clear();
    installerPath = juce::File();
    installerFolder = nullptr;

    state = State::checking;
    showOverlay();

    CheckRequest request;
    request.checker = this;
    request.manifestUrl = "https://" + updateHost() + "/updates/manifest.json";
    writeUpdatePublicKey (request.publicKey);
    request.platformKey = platformKey();
    request.osVersion = getOsVersion();
    request.productKey = productKey;
    request.currentVersion = *parsed;

    // The request is captured by value, so the job thread works from its own copy of these fields.
    startJob ([request] (Job& j) { runCheck (request, j); });
}

void UpdateChecker::applyCheckResult (const CheckResult& result, const juce::String&,
                                      const std::optional<std::vector<int>>& osVersion)
{
    // Stored before the switch, because the messages below and a later download read them.
    product = result.product;
    platform = result.platform;

    const auto v = versionToString (product.version);
    const auto system = systemName();

    switch (result.kind)
    {
        case CheckResult::Kind::upToDate:
        // A product missing from the list is shown as up to date, not as an error.
        case CheckResult::Kind::notListed:
            state = State::upToDate;
            break;

        case CheckResult::Kind::available:
            state = State::available;
            break;

        case CheckResult::Kind::noInstaller:
            errorTitle = "Version " + v + " is available";
            errorMessage = "There is no installer for " + system + " in this update yet. Please get it from the download page.";
            state = State::failed;
            break;

        case CheckResult::Kind::needsNewerOs:
            errorTitle = "Version " + v + " needs a newer " + system;
            // The computer's version is named only when it is known; otherwise the sentence goes
            // straight from the minimum to "The version you have keeps working."
            errorMessage = "It needs " + system + " " + platform.minOs + " or later"
                           + (osVersion.has_value() ? ", and this computer has " + versionToString (*osVersion) : juce::String())
                           + ". The version you have keeps working.";
            state = State::failed;
            break;
    }

    showOverlay();
}

void UpdateChecker::startDownload()
{
    // Whether the installer URL's host is in allowedHosts is settled here on the message thread
    // and handed to the job as a flag.
    const auto trusted = isAllowedUrl (platform.url, allowedHosts);

    // Progress starts from zero for every download, including a retried one.
    progress = 0.0;
    bytesDone = 0;
    state = State::downloading;
    showOverlay();

    DownloadRequest request { this, platform, productKey, product.version, platformKey(), trusted };
    startJob ([request] (Job& j) { runDownload (request, j); });
}

void UpdateChecker::performPrimaryAction()
{
    switch (state)
    {
        case State::available:
            startDownload();
            break;

        case State::readyToInstall:
        {
            VerifyRequest request { installerPath, platform, this };
            state = State::verifying;
            showOverlay();

            startJob ([request] (Job& j) {
                // Verification runs on the job thread. A job cancelled meanwhile returns before
                // posting, so a dismissed overlay does not lead to an installer being opened.
                std::shared_ptr<InstallerFile> verified = verifyInstaller (request.installerPath, request.platform,
                                                                           &j.cancelled);
                if (j.cancelled)
                    return;

                const auto installer = request.installerPath;
                // The verified file and its path go by value to openInstaller, which runs on the
                // message thread with the checker looked up again.
                postToMessageThread (j, [verified, installer] (UpdateChecker& c) { openInstaller (verified, installer, c); });
            });
            break;
        }

        case State::failed:
        {
            // After a failure, the primary action opens the download page and closes the overlay.
            openWebPage (downloadPage());
            dismiss();
            break;
        }

        case State::idle:
        case State::checking:
        case State::upToDate:
        case State::downloading:
        case State::verifying:
        case State::installerOpen:
            // In every other state the action just closes the overlay, which cancels any job that
            // is running.
            dismiss();
            break;
    }
}

juce::String UpdateChecker::downloadPage() const
{
    // Only an https page from the product entry is used; an empty page or an http one falls back
    // to the maker's home page.
    return product.page.startsWith ("https://") ? product.page : makerHomePage();
}

void UpdateChecker::dismiss()
{
    // A job is cancelled only if one may be running.
    if (isBusy (state))
        cancelJob();

    state = State::idle;

    // The overlay is hidden, not destroyed, and is reused by the next showOverlay.
    if (overlay != nullptr)
        overlay->setVisible (false);
}

void UpdateChecker::showOverlay()
{
    if (overlay == nullptr)
    {
        // Made the first time it is needed, and kept from then on.
        overlay = std::make_unique<Overlay> (*this);

        if (lookAndFeel != nullptr)
            overlay->setLookAndFeel (lookAndFeel);
    }

    if (state == State::idle)
    {
        overlay->setVisible (false);
        return;
    }

    // Added to the host only once; later calls just show it and bring it to the front.
    if (overlay->getParentComponent() != &host)
        host.addChildComponent (overlay.get());

    overlay->setBounds (host.getLocalBounds());
    overlay->setVisible (true);
    // false: brought to the front without taking keyboard focus.
    overlay->toFront (false);
    overlay->refresh();
}

void UpdateChecker::startJob (std::function<void (Job&)> task)
{
    // Any earlier job is cancelled first, so at most one job belongs to the checker.
    cancelJob();
    // From the first job on: a job's thread and the thread that releases it still run in
    // the module's code after the job counts as ended (the ends of their thread functions).
    krvn::keepModuleLoaded();
    // The new job takes a fresh id, which its posts must still match when they are delivered.
    ++jobId;
    job = std::make_unique<Job> (std::move (task), jobId);
    job->owner = selfReference;
    job->startThread();
}

void UpdateChecker::cancelJob()
{
    if (job == nullptr)
        return;

    job->signalThreadShouldExit();
    job->cancelled = true;

    // Nothing here may wait on the network or the disk: cancelling the transfer and
    // deleting a cancelled download's folder happen on a thread of the job's own, which
    // deletes the job when its thread ends. Its results are dropped by the job number.
    releaseJob (std::move (job));
    // Bumped after the release, so the released job's id no longer matches; the next job started
    // bumps it once more.
    ++jobId;
}

void UpdateChecker::postToMessageThread (Job& j, std::function<void (UpdateChecker&)> fn)
{
    // A cancelled job posts nothing, also where it was cancelled after its last check.
    if (j.cancelled)
        return;

    auto weak = j.owner;
    const auto id = j.id;

    juce::MessageManager::callAsync ([weak, id, fn = std::move (fn)] {
        auto* checker = weak.get();

        // Checked again on delivery: after the post, the checker may have been destroyed, or the
        // job cancelled or replaced.
        if (checker == nullptr || checker->jobId != id)
            return;

        fn (*checker);
    });
}

void UpdateChecker::showFailure (const juce::String& title, const juce::String& message)
{
    errorTitle = title;
    errorMessage = message;
    state = State::failed;
    showOverlay();
}

void UpdateChecker::reportBadDownload()
{
    showFailure ("The download could not be verified",
                 "It did not match the signed update information, so it was deleted and not opened. "
                 "Try again, or get the installer from the download page.");
}

void UpdateChecker::reportRemovedDownload()
{
    showFailure ("The download was removed", "The installer was deleted before it could be checked, so nothing was opened. "
                                             "Try again, or get the installer from the download page.");
}

void UpdateChecker::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The overlay keeps covering the whole host as the host is resized.
    if (wasResized && overlay != nullptr)
        overlay->setBounds (host.getLocalBounds());
}

} // namespace zevavorevi::update
