// On a bare X server (no window manager) some of the atoms that JUCE sets on its
// windows do not exist, and Xlib's default handler ends the process on the first
// error. JUCE's own applications install a handler that ignores them; so do the tests.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
const bool installed = (XSetErrorHandler (ignoreXError), true);
} // namespace
