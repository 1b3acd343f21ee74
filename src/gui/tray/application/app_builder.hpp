#pragma once
// The application's description: the program's registrations, made before the
// application is built, and the build itself (display, identifier, the
// single-instance check).

#include "common/result.hpp"
#include "gui/tray/application/application.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tavro::gui {

class AppBuilder {
public:
    AppBuilder& single_instance(SecondInstanceHandler handler);
    AppBuilder& manage(std::shared_ptr<pagecommands::AppState> state);
    AppBuilder& invoke_handler(InvokeHandler handler);
    AppBuilder& setup(SetupStep step);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Opens the display, creates the application and checks for a running
    // instance. The error is the shell's description of what failed.
    [[nodiscard]] Result<std::unique_ptr<Application>> build(AppContext context,
                                                             std::vector<std::string> args);

private:
    AppRegistrations registrations_;
};

} // namespace tavro::gui
