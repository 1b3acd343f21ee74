#pragma once
// The tray icon as the application sees it: one menu and one set of
// handlers, shown by whichever back end the desktop offers.

#include "gui/tray/icon_look.hpp"
#include "gui/tray/tray_handlers.hpp"
#include "gui/tray/tray_icon.hpp"
#include "gui/tray/tray_menu.hpp"
#include "gui/tray/xembed_tray.hpp"

#include <memory>
#include <vector>

namespace tavro::gui::tray {

class TraySwitch final : public TrayIcon {
public:
    [[nodiscard]] static Result<std::unique_ptr<TraySwitch>> create(TrayIconOptions options);
    ~TraySwitch() override;

    std::string_view backend() const override;

private:
    explicit TraySwitch(TrayIconOptions options);

    IconLook look_;
    std::vector<TrayMenuItem> items_;
    TrayHandlers handlers_;
    TrayMenu menu_;
    std::unique_ptr<XEmbedTray> xembed_;
};

} // namespace tavro::gui::tray
