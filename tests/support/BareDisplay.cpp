/*
 * Opens an X connection that stays open for the object's lifetime. It installs an error handler
 * that counts and prints X errors instead of ending the process, and interns a fixed list of
 * window-manager atoms so they exist on the server.
 */
#include "support/BareDisplay.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>

namespace calderwyn::test
{
namespace
{
    // The count spans the whole process and all instances, and nothing resets it.
    std::atomic<int> errorCount { 0 };

    int report (Display*, XErrorEvent* e)
    {
        ++errorCount;
        std::fprintf (stderr, "X error %d (request %d)\n", (int) e->error_code, (int) e->request_code);
        return 0;
    }
} // namespace

BareDisplay::BareDisplay()
{
    // The handler is installed before the display opens, so errors raised while interning are
    // caught as well. The handler is process-wide and stays installed after destruction.
    XSetErrorHandler (report);
    auto* d = XOpenDisplay (nullptr);
    display = d;
    if (d == nullptr)
        return;
    for (const char* atom :
         { "KWM_WIN_DECORATION", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE", "WM_TAKE_FOCUS",
           "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS",
           "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
           "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS" })
        XInternAtom (d, atom, False);
    // XSync sends the interning requests and waits for the server, so the atoms exist before the
    // constructor returns.
    XSync (d, False);
}

BareDisplay::~BareDisplay()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

int BareDisplay::errors() noexcept
{
    return errorCount.load();
}
} // namespace calderwyn::test
