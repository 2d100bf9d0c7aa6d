#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zevavorevi::update
{

class DownloadFolder;

// Finds out whether a newer release exists, downloads its installer, verifies it
// against the signed update list and starts it. Lives on the message thread; all
// network and file work runs on one worker thread at a time.
class UpdateChecker : public juce::ComponentListener
{
public:
    enum class State : int
    {
        idle = 0,
        checking = 1,
        upToDate = 2,
        available = 3,
        downloading = 4,
        verifying = 5,
        readyToInstall = 6,
        installerOpen = 7,
        failed = 8
    };

    struct Platform
    {
        juce::String url;
        juce::int64 size = 0;
        juce::String sha256;
        juce::String minOs;
    };

    struct Product
    {
        juce::String id;
        juce::String name;
        juce::String notes;
        juce::String page;
        std::vector<int> version;
        std::map<juce::String, Platform> platforms;
    };

    struct Manifest
    {
        juce::String issued;
        juce::StringArray allowedHosts;
        std::map<juce::String, Product> products;
    };

    struct ManifestResult
    {
        // What error holds.
        enum Error : int
        {
            fine = 0,
            notAnUpdateList = 1, // the outer document, its format tag or payload type, or Base64
            notSigned = 2,
            badSignature = 3,    // malformed or does not verify
            unusablePayload = 4, // schema, hosts, products, a product or an installer entry
            cancelled = 5        // the job was cancelled while reading; never shown
        };

        int error = fine;
        juce::String message;
        Manifest manifest;
    };

    struct CheckResult
    {
        enum class Kind : int
        {
            upToDate = 0,
            available = 1,
            notListed = 2,
            noInstaller = 3,
            needsNewerOs = 4
        };

        Kind kind = Kind::notListed;
        std::vector<int> currentVersion;
        Product product;
        Platform platform;
    };

    struct FetchResult
    {
        int status = 0;
        juce::MemoryBlock body;
        juce::String error;
    };

    struct Job;
    class InstallerFile;

    struct CheckRequest
    {
        UpdateChecker* checker = nullptr;
        juce::String manifestUrl;
        juce::uint8 publicKey[32] {};
        juce::String platformKey;
        std::optional<std::vector<int>> osVersion;
        juce::String productKey;
        std::vector<int> currentVersion;
    };

    struct DownloadRequest
    {
        UpdateChecker* checker = nullptr;
        Platform platform;
        juce::String productKey;
        std::vector<int> version;
        juce::String platformKey;
        bool trusted = false;
    };

    struct VerifyRequest
    {
        juce::File installerPath;
        Platform platform;
        UpdateChecker* checker = nullptr;
    };

    class Overlay;

    UpdateChecker (const juce::String& productId, const juce::String& currentVersion,
                   juce::Component& host, juce::LookAndFeel* lookAndFeel);
    ~UpdateChecker() override;

    void checkForUpdates();
    void startDownload();
    void performPrimaryAction();
    void dismiss();
    void applyCheckResult (const CheckResult& result, const juce::String& platformKey,
                           const std::optional<std::vector<int>>& osVersion);
    void showOverlay();
    void startJob (std::function<void (Job&)> task);
    void cancelJob();
    // Safe from a job that outlives its checker: it reads only the job's own reference.
    static void postToMessageThread (Job& job, std::function<void (UpdateChecker&)> fn);
    // Moves to failed with these texts and shows them.
    void showFailure (const juce::String& title, const juce::String& message);
    void reportBadDownload();
    // The installer or its folder was deleted from outside before the installer was checked.
    void reportRemovedDownload();

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    friend class Overlay;
    friend struct UpdateCheckerTestAccess;
    friend void refuseDownload (UpdateChecker&);
    friend void openInstaller (std::shared_ptr<InstallerFile>, const juce::File&, UpdateChecker&);
    friend void runCheck (const CheckRequest&, Job&);
    friend void runDownload (const DownloadRequest&, Job&);

    // The product page the list gives, or the maker's home page when it gives no https one.
    juce::String downloadPage() const;

    juce::String productKey;
    juce::String currentVersion;
    juce::Component& host;
    juce::LookAndFeel* lookAndFeel = nullptr;
    State state = State::idle;
    Product product;
    Platform platform;
    juce::StringArray allowedHosts;
    juce::File installerPath;
    // The installer's folder, held while the checker keeps the installer: another
    // instance's new download leaves a held folder alone.
    std::shared_ptr<DownloadFolder> installerFolder;
    double progress = 0.0;
    juce::int64 bytesDone = 0;
    juce::String errorTitle, errorMessage;
    std::unique_ptr<Overlay> overlay;
    std::unique_ptr<Job> job;
    int jobId = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateChecker)
    juce::WeakReference<UpdateChecker> selfReference;

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

// One worker thread per started task.
struct UpdateChecker::Job : public juce::Thread
{
    Job (std::function<void (Job&)> taskToRun, int jobNumber);
    ~Job() override;

    void run() override;

    bool openStream (const juce::String& url, const juce::String& extraHeaders, FetchResult& result);
    FetchResult fetchToMemory (const juce::String& url, int maxBytes);
    FetchResult downloadToFile (const juce::String& url, const DownloadFolder& destination, const juce::String& fileName,
                                juce::int64 expectedSize, std::function<bool (juce::int64)> progress);

    // What a cancel does beyond setting cancelled, on a thread of the job's own: both
    // can wait (libcurl's clean-up joins its name resolver; a large folder takes seconds).
    void cancelTransfer();
    void deleteFolder();

    std::function<void (Job&)> task;
    int id = 0;
    // Where results go; the job may outlive the checker, which the reference then shows.
    juce::WeakReference<UpdateChecker> owner;
    juce::CriticalSection lock;
    std::unique_ptr<juce::WebInputStream> stream;
    // The download's folder once made (guarded by lock), for a cancel to delete.
    std::shared_ptr<DownloadFolder> folder;
    std::atomic<bool> cancelled { false };

private:
    void deleteStream();
};

// The card over the host component that shows where the checker stands.
class UpdateChecker::Overlay : public juce::Component
{
public:
    explicit Overlay (UpdateChecker& owner);
    ~Overlay() override;

    void refresh();
    void refreshProgress();
    int measureTextHeight (const juce::Label& label, int width) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    struct Bar : public juce::Component, private juce::Timer
    {
        Bar();
        void paint (juce::Graphics&) override;
        void resized() override;
        void timerCallback() override;

        double value = 0.0;
        double progressSource = 0.0;
        juce::ProgressBar progressBar { progressSource };
    };

    UpdateChecker& checker;
    juce::Label title, message, progressLine;
    juce::TextEditor notes;
    Bar bar;
    juce::TextButton primary, secondary;
    juce::Rectangle<int> card;

private:
    // Puts the notes into their box, broken to its width, when they or the width changed.
    void showNotes();

    juce::String notesText;
    int notesShownWidth = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};

//==============================================================================
// The update list and the URL policy: pure functions, safe on any thread.
// The reply is every byte that came, NULs too; reading and the checks after it stop once
// cancelled (may be null) is set. afterReading, if given, runs once the signed payload has
// been read, before its checks (tests cancel there).
UpdateChecker::ManifestResult parseManifest (const void* reply, size_t size, const juce::uint8* publicKey,
                                             const std::atomic<bool>* cancelled,
                                             const std::function<void()>& afterReading = nullptr);
UpdateChecker::ManifestResult parseManifest (const juce::String& reply, const juce::uint8* publicKey);
UpdateChecker::CheckResult pickUpdate (const UpdateChecker::Manifest& manifest, const juce::String& productKey,
                                       const std::vector<int>& currentVersion, const juce::String& platformKey,
                                       const std::optional<std::vector<int>>& osVersion);
std::optional<std::vector<int>> parseVersion (const juce::String& text);
int compareVersions (const std::vector<int>& a, const std::vector<int>& b);
juce::String versionToString (const std::vector<int>& version);
std::optional<std::vector<int>> getOsVersion();
bool isAllowedUrl (const juce::String& url, const juce::StringArray& allowedHosts);
// Lower-cases A to Z only; empty for text that holds anything but ASCII.
juce::String asciiLowerCase (const juce::String& text);

// True when signature is a valid Ed25519 signature of message under the 32-byte key.
bool verifyEd25519 (const juce::uint8* signature, const juce::uint8* publicKey,
                    const void* message, size_t messageSize);

//==============================================================================
// Transfers, the download folder, verification and the installer start.
void runCheck (const UpdateChecker::CheckRequest& request, UpdateChecker::Job& job);
// Deletes a cancelled job now if its thread has ended, else hands it to a thread that
// cancels its transfer, deletes its download folder and deletes it when it ends; never
// waits, and never takes the job's lock.
void releaseJob (std::unique_ptr<UpdateChecker::Job> job);
// Waits up to timeoutMs for the jobs handed off by releaseJob to end; true once none
// runs. Where JUCE shuts down this runs on its own, bounded (see UpdateJobs.cpp).
bool waitForReleasedJobs (int timeoutMs);
void runDownload (const UpdateChecker::DownloadRequest& request, UpdateChecker::Job& job);
// This user's own folder for downloads; makeDownloadFolder refuses one that is not
// private (another owner, a link in its place, or a folder others can rename it in)
// and then gives an empty File (DownloadFolder says why).
juce::File downloadRoot();
juce::File makeDownloadFolder (const juce::String& productKey);
bool verifyDownload (const juce::File& file, const UpdateChecker::Platform& platform);
// The installer opened once and checked from that opening; null if it does not match
// or the check was cancelled. What it holds is what openInstaller starts.
std::shared_ptr<UpdateChecker::InstallerFile> verifyInstaller (const DownloadFolder& folder, const juce::String& name,
                                                               const UpdateChecker::Platform& platform,
                                                               const std::atomic<bool>* cancelled);
// The same for an installer in a download folder made earlier, reached again from the root.
std::shared_ptr<UpdateChecker::InstallerFile> verifyInstaller (const juce::File& file, const UpdateChecker::Platform& platform,
                                                               const std::atomic<bool>* cancelled);
void refuseDownload (UpdateChecker& checker);
void openInstaller (std::shared_ptr<UpdateChecker::InstallerFile> verified, const juce::File& installer,
                    UpdateChecker& checker);
// Opens an https page in the user's browser; on Linux with no shell between.
void openWebPage (const juce::String& page);

//==============================================================================
// What this build is and where it looks (build settings; see cmake/KirvaneUpdate.cmake).
juce::String updateEditionSuffix();
juce::String updateHost();
juce::String makerHomePage();
// Writes the 32-byte Ed25519 key that update lists must be signed with.
void writeUpdatePublicKey (juce::uint8* destination);

// The installer entry this module is built for, and how the system is named to the user.
juce::String platformKey();
juce::String systemName();
juce::String installerSuffix();

} // namespace zevavorevi::update
