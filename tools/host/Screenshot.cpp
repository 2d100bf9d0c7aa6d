/*
 * Takes pictures of a window or of the whole screen by reading pixels back from the native
 * windowing system: X11 on Linux, GDI on Windows, and failing stubs elsewhere. On each platform,
 * captureWindow and captureScreen go through one helper (captureDrawable or captureDC), which
 * copies the native pixels into a JUCE RGB image. That copy takes red, green and blue from bits
 * 16–23, 8–15 and 0–7 of each pixel. Each call opens and releases its own display connection or
 * device context, so calls share no state. waitUntilPainted pumps the message loop and captures
 * again and again until the picture holds enough distinct colours.
 */
#include "Screenshot.h"

#include <set>

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#elif JUCE_WINDOWS
#include <windows.h>
#endif

namespace kirvanehost
{
#if JUCE_LINUX
namespace
{
// Copies the drawable's current contents into result at the drawable's own size, and fails with
// error set when that size is zero or XGetImage gives nothing. For the root window the size is
// that of the whole default screen.
bool captureDrawable (Display* display, ::Window handle, juce::Image& result, juce::String& error)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, handle, &attributes);
    const int w = attributes.width, h = attributes.height;

    // A zero-sized window is never asked for an image; it ends in the same failure as a refused
    // XGetImage.
    XImage* image = w > 0 && h > 0 ? XGetImage (display, handle, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap)
                                   : nullptr;
    if (image == nullptr)
    {
        error = "XGetImage failed";
        return false;
    }

    result = juce::Image (juce::Image::RGB, w, h, false);
    juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // One XGetPixel call per pixel, so a 1920×1080 capture makes about two million calls;
            // the value is split as 0xRRGGBB.
            const auto p = XGetPixel (image, x, y);
            pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
        }

    // The XImage is needed only during the copy; result holds its own pixels from here on.
    XDestroyImage (image);
    return true;
}

// Asks a window and every window inside it to draw all of itself again.
void exposeTree (Display* display, ::Window handle)
{
    // A width and height of zero clear to the window's far edges, and True makes the server send
    // Expose events, which are what make the window's client draw again.
    XClearArea (display, handle, 0, 0, 0, 0, True);
    ::Window root {}, parent {};
    ::Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns zero when it fails; then no children are visited and there is nothing to
    // free.
    if (XQueryTree (display, handle, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        exposeTree (display, children[i]);
    if (children != nullptr)
        XFree (children);
}
} // namespace

void redrawWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    // This is a connection of its own. XSync waits until the server has handled every clear, so
    // the Expose events are sent before it closes.
    if (Display* display = XOpenDisplay (nullptr))
    {
        exposeTree (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
        XSync (display, False);
        XCloseDisplay (display);
    }
}

bool captureWindow (juce::Component& window, juce::Image& result, juce::String& error)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        error = "the window is not on the desktop";
        return false;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }

    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const bool ok = captureDrawable (display, handle, result, error);
    XCloseDisplay (display);
    return ok;
}

bool captureScreen (juce::Image& result, juce::String& error)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }
    const bool ok = captureDrawable (display, DefaultRootWindow (display), result, error);
    XCloseDisplay (display);
    return ok;
}
#elif JUCE_WINDOWS
namespace
{
bool captureDC (HDC sourceDC, int left, int top, int w, int h, juce::Image& result, juce::String& error)
{
    // An empty client area or virtual screen is refused before any GDI object is made.
    if (w <= 0 || h <= 0)
    {
        error = "nothing to capture";
        return false;
    }

    HDC memoryDC = CreateCompatibleDC (sourceDC);
    HBITMAP bitmap = CreateCompatibleBitmap (sourceDC, w, h);
    auto old = SelectObject (memoryDC, bitmap);
    BitBlt (memoryDC, 0, 0, w, h, sourceDC, left, top, SRCCOPY);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top-down rows
    info.bmiHeader.biPlanes = 1;
    // 32 bits per pixel with BI_RGB puts each pixel in one uint32 with blue in the low byte, so
    // red lands in bits 16–23 as the copy loop reads it.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // One uint32 per pixel, w*h entries; the product is formed in size_t, not int.
    juce::HeapBlock<juce::uint32> rows ((size_t) w * (size_t) h);
    const auto lines = GetDIBits (memoryDC, bitmap, 0, (UINT) h, rows.get(), &info, DIB_RGB_COLORS);

    // The old object goes back into the memory DC before the bitmap is deleted, because a bitmap
    // still selected into a DC cannot be deleted.
    SelectObject (memoryDC, old);
    DeleteObject (bitmap);
    DeleteDC (memoryDC);

    // GetDIBits returns the number of lines it copied, zero on failure; anything short of h counts
    // as failure.
    if (lines != h)
    {
        error = "GetDIBits failed";
        return false;
    }

    result = juce::Image (juce::Image::RGB, w, h, false);
    juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto p = rows[(size_t) y * (size_t) w + (size_t) x];
            pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
        }
    return true;
}
} // namespace

bool captureWindow (juce::Component& window, juce::Image& result, juce::String& error)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        error = "the window is not on the desktop";
        return false;
    }

    auto hwnd = (HWND) peer->getNativeHandle();
    RECT rect {};
    GetClientRect (hwnd, &rect);
    HDC windowDC = GetDC (hwnd);
    // GetClientRect gives a rectangle whose left and top are 0, so the capture starts at the
    // client area's origin.
    const bool ok = captureDC (windowDC, 0, 0, rect.right - rect.left, rect.bottom - rect.top, result, error);
    ReleaseDC (hwnd, windowDC);
    return ok;
}

void redrawWindow (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        RedrawWindow ((HWND) peer->getNativeHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

bool captureScreen (juce::Image& result, juce::String& error)
{
    HDC screenDC = GetDC (nullptr);
    // The virtual screen spans all monitors; its left and top are negative when a monitor sits
    // left of or above the primary one.
    const bool ok = captureDC (screenDC, GetSystemMetrics (SM_XVIRTUALSCREEN), GetSystemMetrics (SM_YVIRTUALSCREEN),
                               GetSystemMetrics (SM_CXVIRTUALSCREEN), GetSystemMetrics (SM_CYVIRTUALSCREEN), result, error);
    ReleaseDC (nullptr, screenDC);
    return ok;
}
#else
void redrawWindow (juce::Component&)
{}

bool captureWindow (juce::Component&, juce::Image&, juce::String& error)
{
    error = "screenshots are not supported on this platform";
    return false;
}

bool captureScreen (juce::Image&, juce::String& error)
{
    error = "screenshots are not supported on this platform";
    return false;
}
#endif

namespace
{
// Samples every second pixel in each direction, so a 100×100 image gives 2500 samples. It returns
// as soon as a 17th distinct ARGB value turns up; 16 or fewer colours count as flat.
bool showsMoreThanAFlatColour (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            if (colours.insert (image.getPixelAt (x, y).getARGB()).second && colours.size() > 16)
                return true;
    return false;
}
} // namespace

bool waitUntilPainted (juce::Component& window, double seconds, juce::Image& result, juce::String& error)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // do-while: at least one capture is attempted, even when seconds is 0.
    do
    {
        // Each turn first gives the message loop 50 ms to deliver the paint messages.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // Cleared each turn so that an earlier try's failure does not outlive it. A false return
        // with an empty error means the last picture was taken but was still flat.
        error.clear();
        if (captureWindow (window, result, error) && showsMoreThanAFlatColour (result))
            return true;
    } while (juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0);
    return false;
}
} // namespace kirvanehost
