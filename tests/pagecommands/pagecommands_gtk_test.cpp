// copy in a process where GTK is up, as in the tray application: GTK installs
// its own X error handlers at start-up, long before the first copy starts the
// clipboard service. The service's connection must survive X errors of its
// own (a requestor that vanished before its answer), and GTK must still get
// the errors of its own display.

#include "pagecommands_fixture.hpp"

#include "support/xvfb_fixture.hpp"

// Before Xlib, whose macro None would rename a type of GoogleTest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string PASSWORD = "onder-gtk";

// Another client asks the clipboard's owner for its text on behalf of a
// window that no longer exists: the owner's reply fails with BadWindow on
// the owner's own connection.
void ask_for_a_vanished_window()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw std::runtime_error("no X connection for the requestor");
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XEvent request{};
    request.xselectionrequest.type = SelectionRequest;
    request.xselectionrequest.owner = XGetSelectionOwner(display, clipboard);
    request.xselectionrequest.requestor = gone;
    request.xselectionrequest.selection = clipboard;
    request.xselectionrequest.target = XInternAtom(display, "UTF8_STRING", False);
    request.xselectionrequest.property = XInternAtom(display, "TAVRO_TEST", False);
    request.xselectionrequest.time = CurrentTime;
    XSendEvent(display, request.xselectionrequest.owner, False, NoEventMask, &request);
    XSync(display, False);
    XCloseDisplay(display);
}

// An error on GTK's own display, caught by GTK's trap: what GTK's handler
// reports when the errors of its display reach it.
int gdk_trapped_error()
{
    GdkDisplay* display = gdk_display_get_default();
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const Window gone = XCreateSimpleWindow(xdisplay, DefaultRootWindow(xdisplay), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(xdisplay, gone);
    gdk_x11_display_error_trap_push(display);
    XMapWindow(xdisplay, gone);
    return gdk_x11_display_error_trap_pop(display);
}

class PageCommandsUnderGtk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        xvfb_ = std::make_unique<test::XvfbServer>();
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GDK_BACKEND", "x11", 1);
        if (!gtk_init_check(nullptr, nullptr))
            throw std::runtime_error("GTK did not start on " + xvfb_->display());
        peer_ = std::make_unique<test::VaultPeer>(
            json::array({{{"id", 1}, {"name", "Een"}, {"password", PASSWORD}},
                         {{"id", 2}, {"name", "Twee"}, {"password", "twee"}}}));
    }
    static void TearDownTestSuite() { peer_.reset(); }

    void SetUp() override
    {
        test::SettingsFile settings;
        settings.server_url = peer_->server.base_url();
        settings.key_path = peer_->key;
        settings.clear_seconds = 1;
        test::write_settings(config_, settings);
    }

    static inline std::unique_ptr<test::XvfbServer> xvfb_;
    static inline std::unique_ptr<test::VaultPeer> peer_;

    test::TempDir dir_;
    std::string config_ = dir_.file("config.json");
    test::ScopedEnv config_env_{"TAVRO_CONFIG", config_};
    std::shared_ptr<pagecommands::AppState> state_ = pagecommands::make_app_state();
};

TEST_F(PageCommandsUnderGtk, TheClipboardServiceOutlivesItsOwnXErrors)
{
    ASSERT_EQ(test::describe(test::page(state_, "copy", R"({"id":1})")), "1");
    EXPECT_EQ(test::clipboard_text(), PASSWORD);

    ask_for_a_vanished_window();
    ask_for_a_vanished_window();
    EXPECT_EQ(test::clipboard_text(), PASSWORD) << "still owned and served";
    EXPECT_EQ(test::describe(test::page(state_, "copy", R"({"id":2})")), "1");
    EXPECT_EQ(test::clipboard_text(), "twee");
    EXPECT_TRUE(test::wait_until([] { return !test::clipboard_text(); }, 10s)) << "and cleared on time";

    EXPECT_EQ(gdk_trapped_error(), BadWindow) << "GTK's display errors still reach GTK";
}

} // namespace
} // namespace tavro
