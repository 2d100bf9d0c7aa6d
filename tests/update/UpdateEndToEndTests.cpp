// The update checker against a real HTTPS server on loopback, driven through its
// overlay's buttons with real pointer clicks (xdotool) over a plain host window.
// Runs only inside the namespace that run_in_netns.sh makes: loopback is the only
// network device there, so no other address can be reached.
#include "editor/LookAndFeel.h"
#include "tests/update/UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include <X11/Xlib.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace zevavorevi::update;
using updatetest::Access;
using updatetest::State;
using updatetest::waitFor;

namespace
{
constexpr const char* product = "KirvaneEffect-e2e";
constexpr const char* listPath = "/updates/manifest.json";
constexpr const char* dl = "https://downloads.kel-samples.example";

// A bare X server with no window manager has never heard of the window-manager atoms
// that JUCE looks up without creating; make them before JUCE opens its first window.
// The connection stays open: the server forgets its atoms when its last client leaves.
const bool windowManagerAtoms = [] {
    if (auto* display = XOpenDisplay (nullptr))
    {
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

        XFlush (display);
    }

    return true;
}();

juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// Written byte for byte (replaceWithText would turn line feeds into CR LF), malformed
// UTF-8 too: getNumBytesAsUTF8 would count the characters it decodes to.
void writeFile (const juce::File& file, const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    ASSERT_TRUE (file.replaceWithData (bytes, std::strlen (bytes))) << file.getFullPathName();
}

juce::File docroot() { return juce::File (env ("KIRVANE_TEST_UPDATE_DOCROOT")); }

juce::Array<juce::File> downloadFolders()
{
    return downloadRoot().findChildFiles (juce::File::findDirectories, false, juce::String (product) + "-*");
}

// A plain host window with the editor's look, as the editor would be.
struct HostWindow : public juce::Component
{
    HostWindow()
    {
        setLookAndFeel (&look);
        setOpaque (true);
        setSize (960, 600);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }

    ~HostWindow() override { setLookAndFeel (nullptr); }

    vesk::LookAndFeel look { vesk::embeddedFonts() };

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff2b2f36));
        g.setColour (juce::Colour (0xff8a93a3));
        g.setFont (juce::Font (22.0f));
        g.drawText ("host component", getLocalBounds().reduced (24), juce::Justification::topLeft);
    }
};

struct Route
{
    juce::String path;
    juce::var spec;
};

juce::var fileRoute (const juce::String& file, int rate = 0)
{
    auto o = new juce::DynamicObject();
    o->setProperty ("file", file);
    if (rate > 0)
        o->setProperty ("rate", rate);
    return juce::var (o);
}

juce::var statusRoute (int status, const juce::String& location = {})
{
    auto o = new juce::DynamicObject();
    o->setProperty ("status", status);
    if (location.isNotEmpty())
        o->setProperty ("location", location);
    return juce::var (o);
}

// The whole length announced, the connection closed half a second after the first bytes.
juce::var cutRoute (const juce::String& file, int bytes)
{
    auto route = fileRoute (file);
    route.getDynamicObject()->setProperty ("cut_after", bytes);
    return route;
}

juce::var stallRoute()
{
    auto o = new juce::DynamicObject();
    o->setProperty ("stall", true);
    return juce::var (o);
}

void setRoutes (const std::vector<Route>& routes)
{
    auto o = new juce::DynamicObject();
    for (const auto& r : routes)
        o->setProperty (r.path, r.spec);

    const auto temp = docroot().getChildFile ("routes.json.new");
    writeFile (temp, juce::JSON::toString (juce::var (o)));
    ASSERT_TRUE (temp.moveFileTo (docroot().getChildFile ("routes.json")));
}

juce::StringArray requestLog()
{
    juce::StringArray lines;
    lines.addLines (docroot().getChildFile ("requests.log").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// Signs the payload with the publisher's tool, as a release would be.
juce::String publish (const juce::String& payloadText, const juce::String& name = "list.json")
{
    const auto payloadFile = docroot().getChildFile ("payload.json");
    writeFile (payloadFile, payloadText);
    const auto out = docroot().getChildFile (name);

    juce::ChildProcess tool;
    const auto started = tool.start (juce::StringArray { env ("KIRVANE_TEST_UPDATE_SIGNER"), "sign", "--secret",
                                                         env ("KIRVANE_TEST_UPDATE_SECRET"), "--payload",
                                                         payloadFile.getFullPathName(), "--out", out.getFullPathName() });
    EXPECT_TRUE (started);
    const auto output = tool.readAllProcessOutput();
    EXPECT_EQ (tool.getExitCode(), 0u) << output;
    return name;
}

struct Installer
{
    juce::String file;
    juce::int64 size = 0;
    juce::String sha256;
};

// A tiny installer that leaves a marker when it runs, padded to the given size.
Installer makeInstaller (const juce::File& marker, int size, const juce::String& name = "setup.run")
{
    // Built as bytes: appending to a juce::String and asking its length each line took
    // half a minute for 600 kB.
    auto script = "#!/bin/sh\necho started > '" + marker.getFullPathName().toStdString() + "'\nexit 0\n";

    while ((int) script.size() < size)
        script += "#" + std::string ((size_t) juce::jlimit (0, 78, size - (int) script.size() - 2), 'x') + "\n";

    script.resize ((size_t) size);
    const auto file = docroot().getChildFile (name);
    writeFile (file, script);

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { name, (juce::int64) bytes.getSize(), updatetest::sha256Hex (bytes) };
}

struct Entry
{
    juce::String url;
    juce::var size;
    juce::String sha256;
    juce::String platform = platformKey();
};

juce::String payload (const juce::String& version, const std::vector<Entry>& entries, int schema = 1,
                      const juce::String& productKey = product)
{
    auto platforms = new juce::DynamicObject();
    for (const auto& e : entries)
    {
        auto i = new juce::DynamicObject();
        i->setProperty ("url", e.url);
        i->setProperty ("size", e.size);
        i->setProperty ("sha256", e.sha256);
        platforms->setProperty (e.platform, juce::var (i));
    }

    auto p = new juce::DynamicObject();
    p->setProperty ("name", "Tavelorn Kirvane");
    p->setProperty ("notes", "- Smoother OPEN voicing\n- Faster preset loading\n- The meters fall back more gently");
    p->setProperty ("page", "https://kel-samples.example/tavelorn-kirvane");
    p->setProperty ("version", version);
    p->setProperty ("platforms", juce::var (platforms));

    auto products = new juce::DynamicObject();
    products->setProperty (productKey, juce::var (p));

    auto body = new juce::DynamicObject();
    body->setProperty ("schema", schema);
    body->setProperty ("issued", "2026-12-14");
    body->setProperty ("allowed_hosts", juce::Array<juce::var> { "downloads.kel-samples.example", "refused.kel-samples.example" });
    body->setProperty ("products", juce::var (products));
    return juce::JSON::toString (juce::var (body));
}

// Where a hostile network holds a job.
enum class Phase
{
    dnsSilent,
    synsDropped,
    tlsSilent,
    httpSilent,
    midBody,
    verifyingLarge
};

// Sends the next check where it is held in this phase: a name in no hosts file, which
// goes to the test server's name server that never answers; an address that drops
// SYNs or never speaks TLS (update_server.py); or a server that never answers.
void holdTheCheck (Phase phase)
{
    switch (phase)
    {
        case Phase::dnsSilent:
            setenv ("KIRVANE_TEST_UPDATE_HOST", "unanswered.kel-samples.example", 1);
            break;
        case Phase::synsDropped:
            setenv ("KIRVANE_TEST_UPDATE_HOST", "127.0.0.2", 1);
            break;
        case Phase::tlsSilent:
            setenv ("KIRVANE_TEST_UPDATE_HOST", "127.0.0.3", 1);
            break;
        case Phase::httpSilent:
            setRoutes ({ { listPath, stallRoute() } });
            break;
        case Phase::midBody:
        case Phase::verifyingLarge:
            break;
    }
}

// How a process that closed its checker on a held job and then quit ended.
struct Quit
{
    std::string output;
    int status = -1; // as waitpid gives it
    double afterClosingMs = -1.0;
};

// Runs update_quit_probe, timing it from its "closed" line to its end.
Quit quitAfterClosing (const char* mode, int holdMs)
{
    Quit quit;
    int out[2];

    if (::pipe2 (out, O_CLOEXEC) != 0)
        return quit;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    std::string program = KIRVANE_UPDATE_QUIT_PROBE, modeArgument = mode, hold = std::to_string (holdMs);
    char* argv[] = { program.data(), modeArgument.data(), hold.data(), nullptr };
    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);

    if (spawned != 0)
    {
        ::close (out[0]);
        return quit;
    }

    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    const auto end = now() + 120000.0;
    auto closedAt = -1.0;

    // Its output ends when it does.
    for (;;)
    {
        pollfd ready { out[0], POLLIN, 0 };

        if (now() >= end || ::poll (&ready, 1, (int) (end - now())) <= 0)
        {
            ::kill (pid, SIGKILL);
            break;
        }

        char buffer[256];
        const auto got = ::read (out[0], buffer, sizeof (buffer));

        if (got <= 0)
            break;

        quit.output.append (buffer, (size_t) got);

        if (closedAt < 0 && quit.output.find ("closed") != std::string::npos)
            closedAt = now();
    }

    ::close (out[0]);
    ::waitpid (pid, &quit.status, 0);

    if (closedAt >= 0)
        quit.afterClosingMs = now() - closedAt;

    return quit;
}

juce::String checkFailure (const juce::String& m)
{
    return "The update information could not be verified (" + m + "), so nothing was downloaded. "
                                                                  "Please get the latest version from the download page.";
}

juce::String transferFailure (const juce::String& e)
{
    return "The update information could not be fetched (" + e + "). Check your internet connection and try again, "
                                                                 "or get the latest version from the download page.";
}

juce::String downloadFailure (const juce::String& e)
{
    return "The update could not be downloaded (" + e + "). Nothing was installed. Try again, or get the "
                                                        "installer from the download page.";
}

// A reason that holds parentheses of its own follows a colon: none nest.
juce::String downloadFailureAfterColon (const juce::String& e)
{
    return "The update could not be downloaded: " + e + ". Nothing was installed. Try again, or get the installer from "
                                                        "the download page.";
}

const juce::String badDownload = "It did not match the signed update information, so it was deleted and not "
                                 "opened. Try again, or get the installer from the download page.";

class UpdateEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (env ("KIRVANE_IN_UPDATE_NETNS"), "1") << "run through run_in_netns.sh";
        docroot().getChildFile ("requests.log").deleteFile();
        downloadRoot().deleteRecursively();
        marker = docroot().getChildFile ("installer-ran.txt");
        marker.deleteFile();

        host = std::make_unique<HostWindow>();
        checker = std::make_unique<UpdateChecker> ("KirvaneEffect", "1.0.0", *host, nullptr);
        ASSERT_TRUE (waitFor ([this] { return host->isShowing(); }, 5000));
        updatetest::pump (100);
    }

    void TearDown() override
    {
        unsetenv ("KIRVANE_TEST_UPDATE_HOST");
        checker.reset();
        host.reset();
        updatetest::pump (50);
    }

    UpdateChecker::Overlay& overlay() { return *Access::overlay (*checker); }
    State state() const { return Access::state (*checker); }

    bool waitForState (State wanted, int timeoutMs = 15000)
    {
        return waitFor ([&] { return state() == wanted; }, timeoutMs);
    }

    // A real pointer click in the middle of the button.
    void click (juce::Button& button)
    {
        ASSERT_TRUE (button.isShowing()) << button.getButtonText();
        const auto centre = button.getScreenBounds().getCentre();
        bool clicked = false;
        const auto previous = button.onClick;
        button.onClick = [&clicked, previous] { clicked = true; if (previous) previous(); };

        juce::ChildProcess xdotool;
        // Off the window first, so every click comes with a fresh enter and move. The
        // nudges after the click wake the X connection: events that Xlib has already
        // queued would otherwise wait for the next one.
        ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "mousemove", "1", "1", "sleep", "0.05", "mousemove",
                                                        juce::String (centre.x), juce::String (centre.y), "sleep", "0.1",
                                                        "click", "1", "sleep", "0.05", "mousemove_relative", "--", "1", "0",
                                                        "sleep", "0.05", "mousemove_relative", "--", "-1", "0" }));
        ASSERT_TRUE (waitFor ([&] { return ! xdotool.isRunning(); }, 10000));
        const auto arrived = waitFor ([&] { return clicked; }, 5000);

        // The button may be gone by now (the checker was destroyed by the click's work).
        if (Access::overlay (*checker) != nullptr)
            button.onClick = previous;

        ASSERT_TRUE (arrived) << "the click on " << button.getButtonText() << " did not arrive";
    }

    void snapshot (const juce::String& name)
    {
        const auto folder = juce::File (env ("KIRVANE_UPDATE_SCREENSHOTS"));
        if (folder == juce::File())
            return;
        folder.createDirectory();
        const auto image = host->createComponentSnapshot (host->getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (folder.getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    void expectFailed (const juce::String& title, const juce::String& message, const char* what)
    {
        EXPECT_EQ (state(), State::failed) << what;
        EXPECT_EQ (overlay().title.getText(), title) << what;
        EXPECT_EQ (overlay().message.getText(), message) << what;
        EXPECT_EQ (overlay().primary.getButtonText(), "Open download page") << what;
        EXPECT_TRUE (overlay().secondary.isVisible()) << what;
    }

    // Publishes a list offering 1.1.0 with this installer and runs the check up to "available".
    void offer (const Installer& installer, const juce::var& installerRoute, juce::var size = {}, juce::String sha = {},
                const juce::String& from = dl)
    {
        const auto list = publish (payload ("1.1.0", { { from + "/files/" + installer.file,
                                                         size.isVoid() ? juce::var (installer.size) : size,
                                                         sha.isEmpty() ? installer.sha256 : sha } }));
        setRoutes ({ { listPath, fileRoute (list) }, { "/files/" + installer.file, installerRoute } });
        checker->checkForUpdates();
        ASSERT_TRUE (waitForState (State::available));
    }

    std::unique_ptr<HostWindow> host;
    std::unique_ptr<UpdateChecker> checker;
    juce::File marker;
};
} // namespace

TEST_F (UpdateEndToEnd, OnlyLoopbackExists)
{
    juce::ChildProcess ip;
    ASSERT_TRUE (ip.start ("ip -o link show"));
    juce::StringArray devices;
    for (const auto& line : juce::StringArray::fromLines (ip.readAllProcessOutput()))
        if (line.isNotEmpty())
            devices.add (line.fromFirstOccurrenceOf (": ", false, false).upToFirstOccurrenceOf (":", false, false));
    EXPECT_EQ (devices, juce::StringArray { "lo" });
}

TEST_F (UpdateEndToEnd, UpToDateAndNotListed)
{
    const auto same = publish (payload ("1.0", { { juce::String (dl) + "/x.run", 10, juce::String::repeatedString ("a", 64) } }));
    setRoutes ({ { listPath, fileRoute (same) } });
    checker->checkForUpdates();
    ASSERT_TRUE (waitForState (State::upToDate));
    EXPECT_EQ (overlay().title.getText(), "You're up to date (1.0.0)");
    EXPECT_EQ (overlay().message.getText(), "There is no newer version of Tavelorn Kirvane.");
    snapshot ("upToDate");
    click (overlay().primary);
    EXPECT_EQ (state(), State::idle);
    EXPECT_FALSE (overlay().isVisible());

    const auto other = publish (payload ("9.0", { { juce::String (dl) + "/x.run", 10, juce::String::repeatedString ("a", 64) } },
                                         1, "SomeOtherEffect"));
    setRoutes ({ { listPath, fileRoute (other) } });
    checker->checkForUpdates();
    ASSERT_TRUE (waitForState (State::upToDate));
    EXPECT_EQ (overlay().message.getText(), "There is no newer version of this plug-in.");

    // The list was asked for over https on 443 with the update host's name, and nothing else.
    EXPECT_EQ (requestLog(), juce::StringArray ({ "443 updates.kel-samples.example /updates/manifest.json",
                                                  "443 updates.kel-samples.example /updates/manifest.json" }));
}

TEST_F (UpdateEndToEnd, NewerVersionDownloadsVerifiesAndStartsTheInstaller)
{
    const auto installer = makeInstaller (marker, 400000);
    offer (installer, fileRoute (installer.file, 400000));
    EXPECT_EQ (overlay().title.getText(), "Version 1.1.0 is available");
    EXPECT_EQ (overlay().message.getText(), "You have 1.0.0. What's new:");
    EXPECT_TRUE (overlay().notes.isVisible());
    EXPECT_EQ (overlay().notes.getText(), "- Smoother OPEN voicing\n- Faster preset loading\n- The meters fall back more gently");
    snapshot ("available");

    click (overlay().primary);
    ASSERT_TRUE (waitFor ([this] { return state() == State::downloading && Access::bytesDone (*checker) > 0; }, 10000));
    EXPECT_TRUE (overlay().bar.isVisible());
    EXPECT_EQ (overlay().secondary.getButtonText(), "Cancel");
    snapshot ("downloading");

    // Verifying a file this small is over within a message or two; the verifying card
    // is seen with a large file (CancelAndCloseInEveryPhaseReturnAtOnce).
    ASSERT_TRUE (waitForState (State::readyToInstall));
    EXPECT_EQ (Access::bytesDone (*checker), installer.size);
    EXPECT_EQ (overlay().title.getText(), "Close your DAW to finish");
    snapshot ("readyToInstall");

    const auto file = Access::installerPath (*checker);
    EXPECT_EQ (file.getFileName(), juce::String (product) + "-1.1.0" + installerSuffix());
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), downloadRoot());
    EXPECT_TRUE (file.getParentDirectory().getFileName().startsWith (juce::String (product) + "-"));
    EXPECT_FALSE (marker.exists()) << "nothing starts before the user asks";

    click (overlay().primary);
    ASSERT_TRUE (waitForState (State::installerOpen)) << Access::errorMessage (*checker);
    EXPECT_EQ (overlay().title.getText(), "The installer is open");
    EXPECT_EQ (overlay().message.getText(), "Save your work, close your DAW, then follow the installer's steps. "
                                            "Tavelorn Kirvane 1.1.0 is ready the next time you open your DAW.");
    snapshot ("installerOpen");
    EXPECT_TRUE (waitFor ([this] { return marker.existsAsFile(); }, 5000)) << "the installer did not run";

    click (overlay().primary);
    EXPECT_EQ (state(), State::idle);

    // The installer came from the allowed download host, on 443.
    EXPECT_TRUE (requestLog().contains ("443 downloads.kel-samples.example /files/setup.run"));
}

TEST_F (UpdateEndToEnd, ListsThatMustNotBeTrusted)
{
    const auto sha = juce::String::repeatedString ("a", 64);
    const auto goodPayload = payload ("1.1.0", { { juce::String (dl) + "/x.run", 10, sha } });

    // Signed by someone else: a key pair that is not this build's.
    const updatetest::KeyPair stranger;
    writeFile (docroot().getChildFile ("stranger.json"), updatetest::signList (goodPayload, stranger));

    // A signed list whose payload was changed afterwards.
    const auto genuine = juce::JSON::parse (docroot().getChildFile (publish (goodPayload, "genuine.json")).loadFileAsString());
    auto changed = goodPayload.replace ("1.1.0", "1.2.0");
    auto tampered = new juce::DynamicObject (*genuine.getDynamicObject());
    tampered->setProperty ("payload", juce::Base64::toBase64 (changed.toRawUTF8(), changed.getNumBytesAsUTF8()));
    writeFile (docroot().getChildFile ("tampered.json"), juce::JSON::toString (juce::var (tampered)));

    // Exactly 1,048,576 bytes is read whole; one more is too large.
    const auto padded = [&] (int total, const juce::String& name) {
        auto text = docroot().getChildFile ("genuine.json").loadFileAsString().trimEnd();
        text = text + juce::String::repeatedString (" ", total - (int) text.getNumBytesAsUTF8());
        writeFile (docroot().getChildFile (name), text);
        return name;
    };
    padded (1048577, "oversize.json");

    // Unsigned: bytes that a lenient reader takes for the start of a string, then 100,000 levels.
    const std::string stray = "[\xE0\xA0\"" + std::string (100000, '[');
    ASSERT_TRUE (docroot().getChildFile ("stray.json").replaceWithData (stray.data(), stray.size()));

    // Signed: the version's last "." written as overlong UTF-8.
    auto overlong = goodPayload.toStdString();
    overlong.replace (overlong.find ("\"1.1.0\""), 7, "\"1.1.0\xC0\xAE"
                                                      "1\"");

    struct Case
    {
        const char* what;
        juce::var route;
        juce::String message;
    };
    const std::vector<Case> cases {
        { "signed with another key", fileRoute ("stranger.json"), checkFailure ("the update list's signature does not verify") },
        { "payload changed after signing", fileRoute ("tampered.json"), checkFailure ("the update list's signature does not verify") },
        { "unsigned, 100,000 levels behind malformed UTF-8", fileRoute ("stray.json"), checkFailure ("not a Kel Samples update manifest") },
        { "a version in overlong UTF-8",
          fileRoute (publish (juce::String::fromUTF8 (overlong.data(), (int) overlong.size()), "overlong.json")),
          checkFailure ("unknown update list schema") },
        { "unknown schema", fileRoute (publish (payload ("1.1.0", { { juce::String (dl) + "/x.run", 10, sha } }, 2), "schema.json")),
          checkFailure ("unknown update list schema") },
        { "installer on a host the list does not allow",
          fileRoute (publish (payload ("1.1.0", { { "https://mirror.kel-samples.example/x.run", 10, sha } }), "host.json")),
          checkFailure (juce::String (product) + " " + platformKey() + ": the installer is not https on an allowed host") },
        { "installer over plain http",
          fileRoute (publish (payload ("1.1.0", { { "http://downloads.kel-samples.example/x.run", 10, sha } }), "http.json")),
          checkFailure (juce::String (product) + " " + platformKey() + ": the installer is not https on an allowed host") },
        { "installer on another port",
          fileRoute (publish (payload ("1.1.0", { { "https://downloads.kel-samples.example:444/x.run", 10, sha } }), "port.json")),
          checkFailure (juce::String (product) + " " + platformKey() + ": the installer is not https on an allowed host") },
        { "the list redirects", statusRoute (302, "https://mirror.kel-samples.example/updates/manifest.json"),
          transferFailure ("the update server answered 302") },
        { "no list there", statusRoute (404), transferFailure ("the update server answered 404") },
        { "the connection drops part way", cutRoute ("genuine.json", 100),
          transferFailure ("the reply stopped part way, after 100 of " + juce::String (docroot().getChildFile ("genuine.json").getSize())
                           + " bytes") },
        { "the list is too large", fileRoute ("oversize.json"), transferFailure ("the reply was too large") },
    };

    bool first = true;

    for (const auto& c : cases)
    {
        setRoutes ({ { listPath, c.route }, { "/updates/manifest.json.mirror", fileRoute ("genuine.json") } });
        checker->checkForUpdates();
        ASSERT_TRUE (waitForState (State::failed)) << c.what;
        expectFailed ("Couldn't check for updates", c.message, c.what);

        if (std::exchange (first, false))
            snapshot ("failed");

        click (overlay().secondary);
        EXPECT_EQ (state(), State::idle) << c.what;
    }

    // Only the list itself was ever asked for: no redirect followed, no installer fetched.
    for (const auto& line : requestLog())
        EXPECT_EQ (line, "443 updates.kel-samples.example /updates/manifest.json");
    EXPECT_TRUE (downloadFolders().isEmpty());

    setRoutes ({ { listPath, fileRoute (padded (1048576, "exact.json")) } });
    checker->checkForUpdates();
    ASSERT_TRUE (waitForState (State::available)) << Access::errorMessage (*checker);
}

TEST_F (UpdateEndToEnd, AnInstallerOnlyForWindowsIsNotOfferedHere)
{
#if ! JUCE_WINDOWS
    const auto list = publish (payload ("1.1.0", { { juce::String (dl) + "/x.exe", 10, juce::String::repeatedString ("a", 64), "win-x64" } }));
    setRoutes ({ { listPath, fileRoute (list) } });
    checker->checkForUpdates();
    ASSERT_TRUE (waitForState (State::failed));
    expectFailed ("Version 1.1.0 is available",
                  "There is no installer for Linux in this update yet. Please get it from the download page.", "windows only");
#endif
}

TEST_F (UpdateEndToEnd, DownloadsThatMustNotBeKept)
{
    const auto installer = makeInstaller (marker, 200000);
    const auto n = installer.size;
    const auto wrongDigest = installer.sha256.replaceSection (0, 1, installer.sha256[0] == 'a' ? "b" : "a");

    // Same content served, the list claiming other sizes or another digest; or the server misbehaving.
    struct Case
    {
        const char* what;
        juce::var route;
        juce::var size;
        juce::String sha;
        juce::String title, message;
        juce::String from = dl;
    };
    const std::vector<Case> cases {
        { "one byte short", fileRoute (installer.file), juce::var (n + 1), installer.sha256, "The download didn't finish",
          downloadFailureAfterColon ("the download stopped part way (" + juce::String (n) + " of " + juce::String (n + 1) + " bytes)") },
        { "one byte too many", fileRoute (installer.file), juce::var (n - 1), installer.sha256, "The download didn't finish",
          downloadFailure ("the download is larger than the update list says") },
        { "wrong digest", fileRoute (installer.file), juce::var (n), wrongDigest, "The download could not be verified", badDownload },
        { "the installer redirects", statusRoute (302, "https://mirror.kel-samples.example/files/setup.run"), juce::var (n),
          installer.sha256, "The download didn't finish", downloadFailure ("the update server answered 302") },
        { "no installer there", statusRoute (404), juce::var (n), installer.sha256, "The download didn't finish",
          downloadFailure ("the update server answered 404") },
        { "its host refuses the connection", fileRoute (installer.file), juce::var (n), installer.sha256,
          "The download didn't finish",
          downloadFailureAfterColon ("no answer from the update server (are you online?)"),
          "https://refused.kel-samples.example" },
    };

    for (const auto& c : cases)
    {
        offer (installer, c.route, c.size, c.sha, c.from);
        click (overlay().primary);
        ASSERT_TRUE (waitForState (State::failed)) << c.what;
        expectFailed (c.title, c.message, c.what);
        EXPECT_TRUE (downloadFolders().isEmpty()) << c.what << ": the download was kept";
        EXPECT_EQ (Access::installerPath (*checker), juce::File()) << c.what;
        click (overlay().secondary);
    }

    updatetest::pump (300);
    EXPECT_FALSE (marker.exists());
    for (const auto& line : requestLog())
        EXPECT_FALSE (line.contains ("mirror")) << line;
}

TEST_F (UpdateEndToEnd, AnInstallerChangedBeforeItStartsIsDeletedNotStarted)
{
    const auto installer = makeInstaller (marker, 5000);
    offer (installer, fileRoute (installer.file));
    click (overlay().primary);
    ASSERT_TRUE (waitForState (State::readyToInstall));

    // Someone swaps a byte of the verified file before the user opens it.
    const auto file = Access::installerPath (*checker);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    static_cast<char*> (bytes.getData())[100] ^= 1;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    click (overlay().primary);
    ASSERT_TRUE (waitForState (State::failed));
    expectFailed ("The download could not be verified", badDownload, "changed installer");
    EXPECT_FALSE (file.getParentDirectory().exists());
    EXPECT_EQ (Access::installerPath (*checker), juce::File());
    updatetest::pump (300);
    EXPECT_FALSE (marker.exists());
}

TEST_F (UpdateEndToEnd, ANewDownloadClearsTheLastOne)
{
    const auto installer = makeInstaller (marker, 5000);
    offer (installer, fileRoute (installer.file));
    click (overlay().primary);
    ASSERT_TRUE (waitForState (State::readyToInstall));
    const auto first = Access::installerPath (*checker).getParentDirectory();
    click (overlay().secondary);

    checker->checkForUpdates();
    ASSERT_TRUE (waitForState (State::available));
    click (overlay().primary);
    ASSERT_TRUE (waitForState (State::readyToInstall));
    EXPECT_FALSE (first.exists());
    EXPECT_EQ (downloadFolders().size(), 1);
}

TEST_F (UpdateEndToEnd, CancelWhileTheServerStalls)
{
    setRoutes ({ { listPath, stallRoute() } });
    checker->checkForUpdates();
    ASSERT_TRUE (waitForState (State::checking));
    EXPECT_EQ (overlay().secondary.getButtonText(), "Cancel");
    EXPECT_FALSE (overlay().primary.isVisible());
    updatetest::pump (300);
    snapshot ("checking");

    const auto started = juce::Time::getMillisecondCounter();
    click (overlay().secondary);
    EXPECT_EQ (state(), State::idle);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "the stalled request was not interrupted";
    EXPECT_FALSE (overlay().isVisible());

    // Nothing of the cancelled check arrives later.
    updatetest::pump (500);
    EXPECT_EQ (state(), State::idle);
}

TEST_F (UpdateEndToEnd, AStalledServerTimesOut)
{
    setRoutes ({ { listPath, stallRoute() } });
    checker->checkForUpdates();
    ASSERT_TRUE (waitForState (State::failed, 60000));
    expectFailed ("Couldn't check for updates",
                  "No answer from the update server (are you online?). Check your internet connection and try again, "
                  "or get the latest version from the download page.",
                  "stalled");
}

// A write that fails (here a full disk) says so, its parenthesis not nested in another.
TEST_F (UpdateEndToEnd, AFullDiskSaysSo)
{
    const auto installer = makeInstaller (marker, 300000);
    offer (installer, fileRoute (installer.file));

    const auto small = docroot().getSiblingFile ("small-tmp");
    ASSERT_TRUE (small.createDirectory());
    ASSERT_EQ (mount ("tmpfs", small.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k"), 0) << std::strerror (errno);
    const juce::ScopeGuard restore { [previous = env ("TMPDIR"), small] {
        setenv ("TMPDIR", previous.toRawUTF8(), 1);
        umount (small.getFullPathName().toRawUTF8());
        small.deleteRecursively();
    } };
    setenv ("TMPDIR", small.getFullPathName().toRawUTF8(), 1);

    click (overlay().primary);
    ASSERT_TRUE (waitForState (State::failed));
    expectFailed ("The download didn't finish", downloadFailureAfterColon ("could not write the download (is the disk full?)"),
                  "a full disk");
    EXPECT_TRUE (downloadFolders().isEmpty());
}

// Two instances of the plug-in (two editors, one user): a new download of one leaves
// the other's running download and kept installer alone; an installer deleted from
// outside is reported as removed, not as a download that did not match.
TEST_F (UpdateEndToEnd, AnotherInstancesDownloadLeavesThisOnesAlone)
{
    const auto installer = makeInstaller (marker, 400000);
    offer (installer, fileRoute (installer.file, 400000));

    // Both windows are shown where the other may cover them: the actions are called, not clicked.
    HostWindow otherHost;
    UpdateChecker other ("KirvaneEffect", "1.0.0", otherHost, nullptr);
    other.checkForUpdates();
    ASSERT_TRUE (waitFor ([&] { return Access::state (other) == State::available; }, 15000));

    // This one downloads; the other starts its own while this one's is under way.
    checker->performPrimaryAction();
    ASSERT_TRUE (waitFor ([this] { return Access::bytesDone (*checker) > 0; }, 10000));
    other.startDownload();
    ASSERT_TRUE (waitForState (State::readyToInstall)) << Access::errorTitle (*checker);
    ASSERT_TRUE (waitFor ([&] { return Access::state (other) == State::readyToInstall; }, 15000)) << Access::errorTitle (other);
    EXPECT_EQ (downloadFolders().size(), 2);

    // A third download by the other keeps this one's installer; it clears only its own.
    const auto kept = Access::installerPath (*checker);
    const auto othersFirst = Access::installerPath (other);
    other.checkForUpdates();
    ASSERT_TRUE (waitFor ([&] { return Access::state (other) == State::available; }, 15000));
    other.startDownload();
    ASSERT_TRUE (waitFor ([&] { return Access::state (other) == State::readyToInstall; }, 15000)) << Access::errorTitle (other);
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_FALSE (othersFirst.getParentDirectory().exists());

    checker->performPrimaryAction();
    ASSERT_TRUE (waitForState (State::installerOpen)) << Access::errorMessage (*checker);
    EXPECT_TRUE (waitFor ([this] { return marker.existsAsFile(); }, 5000)) << "the installer did not run";

    // The other's installer deleted from outside before it is opened.
    ASSERT_TRUE (Access::installerPath (other).getParentDirectory().deleteRecursively());
    other.performPrimaryAction();
    ASSERT_TRUE (waitFor ([&] { return Access::state (other) == State::failed; }, 15000));
    EXPECT_EQ (Access::errorTitle (other), "The download was removed");
    EXPECT_EQ (Access::errorMessage (other), "The installer was deleted before it could be checked, so nothing was opened. "
                                             "Try again, or get the installer from the download page.");
}

TEST_F (UpdateEndToEnd, CancelMidDownload)
{
    const auto installer = makeInstaller (marker, 600000);
    offer (installer, fileRoute (installer.file, 100000));
    click (overlay().primary);
    ASSERT_TRUE (waitFor ([this] { return Access::bytesDone (*checker) > 0; }, 10000));
    EXPECT_EQ (downloadFolders().size(), 1);

    click (overlay().secondary);
    EXPECT_EQ (state(), State::idle);
    EXPECT_TRUE (waitFor ([] { return downloadFolders().isEmpty(); }, 5000));
    updatetest::pump (500);
    EXPECT_EQ (state(), State::idle);
    EXPECT_FALSE (marker.exists());
}

TEST_F (UpdateEndToEnd, HostDeletedMidDownload)
{
    const auto installer = makeInstaller (marker, 600000);
    offer (installer, fileRoute (installer.file, 100000));
    click (overlay().primary);
    ASSERT_TRUE (waitFor ([this] { return Access::bytesDone (*checker) > 0; }, 10000));

    // The editor closes: it deletes its checker, then itself.
    const auto started = juce::Time::getMillisecondCounter();
    checker.reset();
    host.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    // Results already queued find no checker.
    updatetest::pump (500);
    EXPECT_TRUE (downloadFolders().isEmpty());
    EXPECT_FALSE (marker.exists());
}

// Cancel and close in every phase where a hostile network can hold the job: control
// comes back at once (the message thread never waits on the network or the disk), the
// process lives on, the cancelled job ends and the download leaves nothing behind.
TEST_F (UpdateEndToEnd, CancelAndCloseInEveryPhaseReturnAtOnce)
{
    const auto installer = makeInstaller (marker, 600000);
    auto stalledBody = fileRoute (installer.file);
    stalledBody.getDynamicObject()->setProperty ("stall_after", 200000);

    // A large installer as a finished download leaves it, for the check before starting.
    const auto large = downloadRoot().getChildFile (juce::String (product) + "-large");
    const auto largeFile = large.getChildFile ("large" + installerSuffix());
    const juce::int64 largeSize = 3LL << 30;

    struct Case
    {
        const char* what;
        Phase phase;
        bool close;
    };
    const std::vector<Case> cases {
        { "cancel, SYNs dropped", Phase::synsDropped, false },
        { "close, SYNs dropped", Phase::synsDropped, true },
        { "cancel, TLS silent", Phase::tlsSilent, false },
        { "close, TLS silent", Phase::tlsSilent, true },
        { "cancel, HTTP silent", Phase::httpSilent, false },
        { "close, HTTP silent", Phase::httpSilent, true },
        { "cancel, mid-body", Phase::midBody, false },
        { "close, mid-body", Phase::midBody, true },
        { "close, verifying a large file", Phase::verifyingLarge, true },
        // Last: until the resolver gives up, libcurl's lock is held by the clean-up and
        // every new transfer waits for it.
        { "cancel, name lookup unanswered", Phase::dnsSilent, false },
        { "close, name lookup unanswered", Phase::dnsSilent, true },
    };

    for (const auto& c : cases)
    {
        if (checker == nullptr)
            checker = std::make_unique<UpdateChecker> ("KirvaneEffect", "1.0.0", *host, nullptr);

        unsetenv ("KIRVANE_TEST_UPDATE_HOST");
        auto busy = State::checking;

        switch (c.phase)
        {
            case Phase::midBody:
                offer (installer, stalledBody);
                checker->startDownload();
                ASSERT_TRUE (waitFor ([this] { return Access::bytesDone (*checker) > 0; }, 10000)) << c.what;
                busy = State::downloading;
                break;

            case Phase::verifyingLarge:
            {
                ASSERT_TRUE (large.createDirectory());
                {
                    juce::FileOutputStream out (largeFile);
                    ASSERT_TRUE (out.openedOk());
                }
                ASSERT_EQ (truncate (largeFile.getFullPathName().toRawUTF8(), largeSize), 0);
                Access::readyToInstall (*checker, largeFile, { "https://x", largeSize, juce::String::repeatedString ("a", 64), {} });
                checker->performPrimaryAction();
                busy = State::verifying;
                break;
            }

            case Phase::dnsSilent:
            case Phase::synsDropped:
            case Phase::tlsSilent:
            case Phase::httpSilent:
                holdTheCheck (c.phase);
                checker->checkForUpdates();
                break;
        }

        // Well into the phase: the name lookup, the connect or the read is under way.
        updatetest::pump (1500);
        ASSERT_EQ (state(), busy) << c.what << ": " << Access::errorMessage (*checker);

        if (c.phase == Phase::verifyingLarge)
        {
            EXPECT_FALSE (overlay().primary.isVisible() || overlay().secondary.isVisible());
            snapshot ("verifying");
        }

        const auto started = juce::Time::getMillisecondCounterHiRes();

        if (c.close)
            checker.reset();
        else
            checker->dismiss();

        const auto took = juce::Time::getMillisecondCounterHiRes() - started;
        std::cout << c.what << ": control back after " << juce::String (took, 1) << " ms\n";
        // A few milliseconds here; a wait on the network takes seconds. The margin is for a
        // busy machine's scheduling, not for any wait of the checker's.
        EXPECT_LT (took, 1000.0) << c.what;

        if (! c.close)
        {
            EXPECT_EQ (state(), State::idle) << c.what;
        }

        const auto leftOnDisk = [&] { return ! downloadFolders().isEmpty() && downloadFolders() != juce::Array<juce::File> { large }; };
        EXPECT_TRUE (waitFor ([&] { return ! leftOnDisk(); }, 5000)) << c.what;
        EXPECT_FALSE (marker.exists()) << c.what;
        updatetest::pump (100);

        if (checker != nullptr)
        {
            EXPECT_EQ (state(), State::idle) << c.what << ": a result of the cancelled job arrived";
        }
    }

    unsetenv ("KIRVANE_TEST_UPDATE_HOST");

    // The cancelled jobs end by themselves: a connect once its timeout passes, a name
    // lookup once the resolver gives up.
    EXPECT_TRUE (waitForReleasedJobs (60000));

    // The verified file stays as it was; nothing was started.
    EXPECT_EQ (largeFile.getSize(), largeSize);
    large.deleteRecursively();
}

// A host's process quitting right after its editor closed on a held job: it ends
// cleanly with nothing left on disk, and waits at most 2 s for the job where JUCE
// shuts down (the bound allows 4 s more for the process to end on a busy machine;
// waiting out a held connect would take 20 s).
// A job that ends within that wait is gone before any static data is destroyed; one
// held by a name lookup or a connect outlives it, touching nothing until its timeout.
TEST_F (UpdateEndToEnd, QuittingRightAfterClosingOnAHeldJob)
{
    const auto installer = makeInstaller (marker, 600000);
    auto stalledBody = fileRoute (installer.file);
    stalledBody.getDynamicObject()->setProperty ("stall_after", 200000);
    const auto list = publish (payload ("1.1.0", { { juce::String (dl) + "/files/" + installer.file, installer.size,
                                                     installer.sha256 } }));

    // An unsigned object of 30,000 keys, which takes a reader that pools its keys a few
    // hundred milliseconds (several times that under a sanitizer, still within the wait).
    std::string keys = "{";
    for (int i = 0; i < 30000; ++i)
        keys += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":0";
    writeFile (docroot().getChildFile ("many-keys.json"), keys + "}");

    struct Case
    {
        const char* what;
        std::function<void()> hold;
        const char* mode;
        int holdMs;
        bool stillBusy, endsWithinTheWait;
    };
    const std::vector<Case> cases {
        { "name lookup unanswered", [] { holdTheCheck (Phase::dnsSilent); }, "check", 1500, true, false },
        { "SYNs dropped", [] { holdTheCheck (Phase::synsDropped); }, "check", 1500, true, false },
        { "TLS silent", [] { holdTheCheck (Phase::tlsSilent); }, "check", 1500, true, false },
        { "HTTP silent", [] { holdTheCheck (Phase::httpSilent); }, "check", 1500, true, true },
        { "mid-body", [&] { setRoutes ({ { listPath, fileRoute (list) }, { "/files/" + installer.file, stalledBody } }); },
          "download", 1500, true, true },
        { "a large unsigned reply", [] { setRoutes ({ { listPath, fileRoute ("many-keys.json") } }); }, "check", 200, false, true },
    };

    for (const auto& c : cases)
    {
        unsetenv ("KIRVANE_TEST_UPDATE_HOST");
        c.hold();
        const auto quit = quitAfterClosing (c.mode, c.holdMs);
        const auto outlived = quit.output.find ("jobs left running after shutdown: yes") != std::string::npos;
        std::cout << "quit right after closing, " << c.what << ": " << juce::roundToInt (quit.afterClosingMs) << " ms"
                  << (outlived ? " (the job outlived the wait)" : "") << "\n";

        ASSERT_GE (quit.afterClosingMs, 0.0) << c.what << ": " << quit.output;
        EXPECT_TRUE (WIFEXITED (quit.status) && WEXITSTATUS (quit.status) == 0)
            << c.what << ": ended with status " << quit.status << (WIFSIGNALED (quit.status) ? " (a signal)" : "");
        EXPECT_LT (quit.afterClosingMs, 6000.0) << c.what;

        if (c.stillBusy)
        {
            EXPECT_TRUE (quit.output.find ("closed in state " + std::to_string ((int) State::checking)) != std::string::npos
                         || quit.output.find ("closed in state " + std::to_string ((int) State::downloading)) != std::string::npos)
                << c.what << ": " << quit.output;
        }

        if (c.endsWithinTheWait)
        {
            EXPECT_FALSE (outlived) << c.what;
        }

        EXPECT_TRUE (downloadFolders().isEmpty()) << c.what;
    }

    unsetenv ("KIRVANE_TEST_UPDATE_HOST");
    EXPECT_FALSE (marker.exists());
}

// Another user's folder, or a link, in place of this user's download folder, or a
// folder that others can rename it in: nothing is written there, nothing is started,
// and the card says why.
TEST_F (UpdateEndToEnd, ADownloadFolderThatIsNotPrivateIsRefused)
{
    const auto installer = makeInstaller (marker, 5000);
    const auto root = downloadRoot();
    const auto temp = root.getParentDirectory().getFullPathName();
    struct stat tempInfo
    {
    };
    ASSERT_EQ (stat (temp.toRawUTF8(), &tempInfo), 0);
    const juce::ScopeGuard restoreTemp { [&] { chmod (temp.toRawUTF8(), tempInfo.st_mode & 07777); } };
    const auto elsewhere = docroot().getChildFile ("someone-else");
    constexpr uid_t someoneElse = 65534;

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        juce::File notPrivate;
    };
    const std::vector<Case> cases {
        { "owned by someone else",
          [&] {
              ASSERT_TRUE (root.createDirectory());
              ASSERT_EQ (chown (root.getFullPathName().toRawUTF8(), someoneElse, someoneElse), 0);
              ASSERT_EQ (chmod (root.getFullPathName().toRawUTF8(), 0777), 0);
          },
          root },
        { "a link to someone else's folder",
          [&] {
              ASSERT_TRUE (elsewhere.createDirectory());
              ASSERT_EQ (chown (elsewhere.getFullPathName().toRawUTF8(), someoneElse, someoneElse), 0);
              ASSERT_EQ (chmod (elsewhere.getFullPathName().toRawUTF8(), 0777), 0);
              ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), root.getFullPathName().toRawUTF8()), 0);
              ASSERT_EQ (lchown (root.getFullPathName().toRawUTF8(), someoneElse, someoneElse), 0);
          },
          root },
        // The root is this user's own here: the folder it lies in is the one to name.
        { "in a folder anyone may write to, without the sticky bit",
          [&] { ASSERT_EQ (chmod (temp.toRawUTF8(), 0777), 0); },
          root.getParentDirectory() },
    };

    for (const auto& c : cases)
    {
        unlink (root.getFullPathName().toRawUTF8());
        root.deleteRecursively();
        elsewhere.deleteRecursively();
        c.prepare();

        offer (installer, fileRoute (installer.file));
        click (overlay().primary);
        ASSERT_TRUE (waitForState (State::failed)) << c.what;
        expectFailed ("The download didn't finish", downloadFailure (c.notPrivate.getFullPathName() + " is not private to you"), c.what);
        EXPECT_TRUE (root.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << c.what;
        click (overlay().secondary);
    }

    unlink (root.getFullPathName().toRawUTF8());
    root.deleteRecursively();
    elsewhere.deleteRecursively();
    updatetest::pump (300);
    EXPECT_FALSE (marker.exists());
}

// Another local user races for the download folder in a folder that everyone may write
// to without the sticky bit: they swap the folder (or the temporary folder above it) for
// their own and keep a link at the installer's name to this user's file. That file is
// never written; every download is refused, saying why, or lands in this user's folder.
TEST_F (UpdateEndToEnd, ARacingUserCannotRedirectTheDownload)
{
    const auto installer = makeInstaller (marker, 300000);
    offer (installer, fileRoute (installer.file));

    // Under /tmp, which any user can pass through, wherever the build lies.
    char made[] = "/tmp/kirvane-race-XXXXXX";
    ASSERT_NE (mkdtemp (made), nullptr);
    const juce::File base (made);
    ASSERT_EQ (chmod (made, 0755), 0);
    const auto notes = base.getChildFile ("notes.txt");
    const juce::String text = "My own notes, not to be written by anyone else.\n";
    writeFile (notes, text);

    const auto shared = base.getChildFile ("shared");
    const auto ownTemp = shared.getChildFile ("tmp");
    const juce::ScopeGuard restoreTemp { [previous = env ("TMPDIR"), base] {
        setenv ("TMPDIR", previous.toRawUTF8(), 1);
        base.deleteRecursively();
    } };

    struct Racer
    {
        ~Racer() { process.kill(); }
        juce::ChildProcess process;
    };

    struct Case
    {
        const char* what;
        bool swapsTemp;
    };
    const std::vector<Case> cases {
        { "the download root is swapped", false },
        { "the temporary folder above it is swapped", true },
    };

    for (const auto& c : cases)
    {
        shared.deleteRecursively();
        ASSERT_TRUE (shared.createDirectory());
        ASSERT_EQ (chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);
        const auto temp = c.swapsTemp ? ownTemp : shared;
        ASSERT_TRUE (temp.createDirectory());
        setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
        const auto root = downloadRoot();

        const auto ready = shared.getChildFile ("racer-ready");
        Racer racer;
        ASSERT_TRUE (racer.process.start (juce::StringArray { KIRVANE_TEST_FOLDER_RACER, "65534",
                                                              (c.swapsTemp ? temp : root).getFullPathName(),
                                                              shared.getChildFile ("decoy").getFullPathName(),
                                                              juce::String (product) + "-1.1.0" + installerSuffix(),
                                                              notes.getFullPathName(), ready.getFullPathName() },
                                          0));
        ASSERT_TRUE (waitFor ([&] { return ready.exists(); }, 5000)) << c.what << ": the racer did not start";

        // Spread out, so that some begin while the racer's own folder is not in place.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            updatetest::pump (50);
            checker->startDownload();
            ASSERT_TRUE (waitFor ([this] { return state() == State::failed || state() == State::readyToInstall; }, 20000))
                << c.what;

            // The racer's folder in place of the root, or this user's root in the shared folder.
            if (state() == State::failed)
            {
                const auto message = overlay().message.getText();
                EXPECT_TRUE (message == downloadFailure (root.getFullPathName() + " is not private to you")
                             || message == downloadFailure (root.getParentDirectory().getFullPathName() + " is not private to you"))
                    << c.what << ": " << message;
            }

            checker->dismiss();
        }

        racer.process.kill();
        ASSERT_TRUE (waitFor ([&] { return ! racer.process.isRunning(); }, 5000));
        EXPECT_EQ (notes.loadFileAsString(), text) << c.what;
    }
}
