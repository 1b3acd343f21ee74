// A small program that shows the tray icon with the application's four rows
// and reports, one line each on standard output, what the icon delivers:
//   backend <sni|xembed>           at start and after each switch
//   icon <kind> <button> <state> <x> <y> <width> <height>
//   menu <id>
//   error <text>                   when the icon cannot be made (exit 1)
//   dropped                        with --drop-on press|release|menu: the icon
//                                  was ended from within the handler of the
//                                  first press, release or menu choice
// It ends when standard input closes, dropping the icon first.

#include "gui/glib/gobject_ptr.hpp"
#include "gui/tray/icon/tray_icon.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

using tavro::gui::TrayIconEvent;
using tavro::gui::glib::GObjectPtr;

const char* kind_name(TrayIconEvent::Kind kind)
{
    switch (kind) {
    case TrayIconEvent::Kind::click:
        return "click";
    case TrayIconEvent::Kind::double_click:
        return "double_click";
    case TrayIconEvent::Kind::enter:
        return "enter";
    case TrayIconEvent::Kind::move:
        return "move";
    case TrayIconEvent::Kind::leave:
        return "leave";
    }
    return "?";
}

const char* button_name(TrayIconEvent::Button button)
{
    switch (button) {
    case TrayIconEvent::Button::left:
        return "left";
    case TrayIconEvent::Button::right:
        return "right";
    case TrayIconEvent::Button::middle:
        return "middle";
    }
    return "?";
}

void report(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A blue square with a white ring: the corners keep the plain colour
// #1E6FC8 at every scale, which the test reads back from the pixmaps.
GdkPixbuf* make_image(int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0x1E / 255.0, 0x6F / 255.0, 0xC8 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, size / 8.0);
    cairo_arc(cr, size / 2.0, size / 2.0, size / 4.0, 0, 2 * G_PI);
    cairo_stroke(cr);
    cairo_destroy(cr);
    GdkPixbuf* image = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return image;
}

struct Host {
    std::unique_ptr<tavro::gui::TrayIcon> icon;
    std::string shown_backend;
    std::string drop_on;

    // The shell may end the icon from a handler (its quit row does): the
    // back end must not touch itself after the handler returns.
    void handled(std::string_view what)
    {
        if (what == drop_on && icon) {
            icon.reset();
            report("dropped");
        }
    }
};

gboolean watch_backend(gpointer data)
{
    auto* host = static_cast<Host*>(data);
    if (!host->icon) {
        return G_SOURCE_CONTINUE;
    }
    const std::string now(host->icon->backend());
    if (now != host->shown_backend) {
        host->shown_backend = now;
        report("backend " + now);
    }
    return G_SOURCE_CONTINUE;
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer)
{
    g_autofree gchar* line = nullptr;
    const GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

tavro::gui::TrayIconOptions make_options(GdkPixbuf* image, Host& host)
{
    tavro::gui::TrayIconOptions options;
    options.id = "tavro";
    options.tooltip = "Tavro";
    options.image = image;
    options.menu = {
        {"open", "Zoeken"}, {"new", "Nieuw wachtwoord"}, {"settings", "Instellingen"}, {"quit", "Afsluiten"}};
    options.on_icon_event = [&host](const TrayIconEvent& e) {
        char line[160];
        std::snprintf(line, sizeof line, "icon %s %s %s %g %g %g %g", kind_name(e.kind),
                      button_name(e.button), e.state == TrayIconEvent::State::up ? "up" : "down", e.x, e.y,
                      e.width, e.height);
        report(line);
        host.handled(e.state == TrayIconEvent::State::up ? "release" : "press");
    };
    options.on_menu_item = [&host](std::string_view id) {
        report("menu " + std::string(id));
        host.handled("menu");
    };
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const bool have_display = gtk_init_check(&argc, &argv);
    // The application holds the session bus for its whole life (GtkApplication
    // does), so the bus outlives the icon here too.
    const auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    Host host;
    if (argc > 2 && std::string(argv[1]) == "--drop-on") {
        host.drop_on = argv[2];
    }
    auto image = GObjectPtr<GdkPixbuf>::adopt(
        have_display ? make_image(128) : gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8));
    auto icon = tavro::gui::create_tray_icon(make_options(image.get(), host));
    image.reset(); // the icon keeps its own reference
    if (!icon) {
        report("error " + icon.error());
        return 1;
    }
    host.icon = std::move(*icon);
    watch_backend(&host);
    const guint watch = g_timeout_add(20, watch_backend, &host);
    g_autoptr(GIOChannel) input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    gtk_main();
    g_source_remove(watch);
    host.icon.reset();
    report("ended");
    return 0;
}
