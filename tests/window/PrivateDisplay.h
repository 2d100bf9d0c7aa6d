#pragma once

#include <string>

// For tests that need the X server's keyboard focus to themselves: the other tests of a run
// share its display and move the focus at moments of their own. Such a test runs again, in
// a child process, on an X server of its own. Linux only.
namespace privatedisplay
{
// True in that child, which runs the test itself.
bool isPrivate();

// Runs the current test again in a child on a server of its own and returns the child's
// exit status; -1, with the reason in `error`, when the server or the child did not start.
int runCurrentTestAlone (std::string& error);
} // namespace privatedisplay
