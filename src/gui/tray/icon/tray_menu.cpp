/*
 * Builds the GtkMenu rows from the item list and routes each row's activate signal back to the
 * menu handler, keyed by an id string stored on the row. popup_at opens this same menu at a screen
 * point through a placed anchor window.
 */
#include "gui/tray/icon/tray_menu.hpp"

#include "gui/tray/screen/screen.hpp"

namespace tavro::gui::tray {

namespace {

constexpr const char* ROW_ID_KEY = "tavro-tray-row-id";

} // namespace

TrayMenu::TrayMenu(const std::vector<TrayMenuItem>& items, const TrayHandlers& handlers)
    : handlers_(handlers), menu_(gtk_menu_new())
{
    for (const TrayMenuItem& item : items) {
        add_row(item);
    }
}

void TrayMenu::add_row(const TrayMenuItem& item)
{
    // A plain label: no mnemonic, no accelerator.
    GtkWidget* row = gtk_menu_item_new_with_label(item.label.c_str());
    // The row owns its own copy of the id, freed with g_free when the row is destroyed, so the
    // items vector need not outlive the menu.
    g_object_set_data_full(G_OBJECT(row), ROW_ID_KEY, g_strdup(item.id.c_str()), g_free);
    gtk_widget_show(row);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), row);
    connections_.emplace_back(row, "activate", G_CALLBACK(on_activate), this);
}

void TrayMenu::popup_at_pointer(const GdkEvent* trigger)
{
    gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), trigger);
}

void TrayMenu::popup_at(int x, int y)
{
    const int scale = screen_scale();
    // The anchor takes logical pixels, so the physical point is converted with the screen scale
    // first.
    GdkWindow* anchor = anchor_.place(logical(x, scale), logical(y, scale));
    if (!anchor) {
        // With no realized anchor, the request is dropped and no menu opens.
        return;
    }
    // Both gravities are north-west, so the menu's top-left corner meets the anchor's top-left
    // pixel.
    const GdkRectangle corner{0, 0, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), anchor, &corner, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

void TrayMenu::on_activate(GtkMenuItem* row, gpointer self)
{
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(row), ROW_ID_KEY));
    // A row without the key is ignored.
    if (id) {
        static_cast<TrayMenu*>(self)->handlers_.menu_item(id);
    }
}

} // namespace tavro::gui::tray
