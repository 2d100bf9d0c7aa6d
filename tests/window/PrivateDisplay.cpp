/*
 * Runs the current gtest test again in a child process on a freshly started Xvfb. startServer
 * spawns the server and reads its display number from a pipe. runCurrentTestAlone re-executes this
 * binary filtered to the one test, with DISPLAY replaced and the marker variable added, and waits
 * for it. It then stops and reaps the server, whatever the child did. isPrivate tells the child
 * that it is the rerun.
 */
#include "PrivateDisplay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace privatedisplay
{
namespace
{
// Only whether this variable exists is checked; the child gets it set to 1.
constexpr const char* marker = "KIRVANE_PRIVATE_DISPLAY";

int waitFor (pid_t pid)
{
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A signal death maps to 128 plus the signal, as shells report it; SIGTERM gives 143.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

// An Xvfb that picks its own number and listens on its abstract socket alone, as the test
// scripts' servers do (a socket file could clash with another server of that number).
pid_t startServer (std::string& display)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the server except the one duplicated onto descriptor
    // 3, which -displayfd 3 tells Xvfb to write its number to.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 3);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = { "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                           "-nolisten", "tcp", "-nolisten", "unix", nullptr };
    pid_t pid = -1;
    const auto spawned = ::posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char* const*> (argv), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    // The server writes its number once it listens; the pipe ends empty if it fails.
    std::string number;
    char c = 0;
    // Closing the write end just above is what lets read return 0 if the server dies silently. For
    // example, "99\n" gives the number 99 and the display ":99".
    while (spawned == 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close (fds[0]);

    if (spawned != 0)
        return -1;
    // The server started but reported no number, so it is stopped and reaped.
    if (number.empty())
    {
        ::kill (pid, SIGTERM);
        waitFor (pid);
        return -1;
    }

    display = ":" + number;
    return pid;
}
} // namespace

bool isPrivate()
{
    return std::getenv (marker) != nullptr;
}

int runCurrentTestAlone (std::string& error)
{
    // Dereferenced without a check, so this must be called from inside a running test.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto filter = std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    std::string display;
    const auto server = startServer (display);
    if (server < 0)
    {
        error = "no X server of its own could be started (Xvfb)";
        return -1;
    }

    std::vector<std::string> variables;
    // Every DISPLAY entry is dropped so the child sees only the private one.
    for (auto** v = environ; *v != nullptr; ++v)
        if (std::strncmp (*v, "DISPLAY=", 8) != 0)
            variables.emplace_back (*v);
    variables.push_back ("DISPLAY=" + display);
    variables.push_back (std::string (marker) + "=1");

    std::vector<char*> envp;
    // envp points into the strings of variables, which must stay alive until posix_spawn returns.
    for (auto& v : variables)
        envp.push_back (v.data());
    envp.push_back (nullptr);

    const char* argv[] = { "/proc/self/exe", filter.c_str(), nullptr };
    pid_t child = -1;
    const auto spawned = ::posix_spawn (&child, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*> (argv), envp.data());
    const auto status = spawned == 0 ? waitFor (child) : -1;

    ::kill (server, SIGTERM);
    // The server is stopped and reaped whether or not the child ran.
    waitFor (server);

    // error is set only when the spawn fails; a failing test returns its status with error
    // untouched.
    if (spawned != 0)
        error = std::string ("the test could not be run again: ") + std::strerror (spawned);
    return status;
}
} // namespace privatedisplay
