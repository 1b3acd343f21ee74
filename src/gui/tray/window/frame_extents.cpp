/*
 * Reads and requests the window manager's _NET_FRAME_EXTENTS on a GDK X11 window through Xlib.
 * frame_extents reads the four cardinals (left, right, top, bottom) under an X error trap, so a
 * window the server no longer knows gives no extents instead of an X error. request_frame_extents
 * asks the manager, through the root window, to set that property. Both do nothing for a null or
 * non-X11 window.
 */
#include "gui/tray/window/frame_extents.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavro::gui {

std::optional<FrameExtents> frame_extents(GdkWindow* window)
{
    if (window == nullptr || !GDK_IS_X11_WINDOW(window))
        return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    // Offset 0 and length 4 (in 32-bit units), without deleting the property.
    int status = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(window),
                                    gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0,
                                    4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::optional<FrameExtents> extents;
    // Anything but exactly four 32-bit cardinals counts as no extents, such as a property not set
    // yet (type None, count 0).
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr) {
        // Format-32 properties come back as longs, whatever their width on the wire.
        const long* values = reinterpret_cast<const long*>(data);
        extents = FrameExtents{values[0], values[1], values[2], values[3]};
    }
    // Freed whether or not the checks above passed.
    if (data != nullptr)
        XFree(data);
    return extents;
}

void request_frame_extents(GdkWindow* window)
{
    if (window == nullptr || !GDK_IS_X11_WINDOW(window))
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(window);
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
    event.xclient.format = 32;
    // Client messages meant for the window manager go to the root window with these substructure
    // masks. This one carries no data beyond its type.
    XSendEvent(xdisplay, DefaultRootWindow(xdisplay), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace tavro::gui
