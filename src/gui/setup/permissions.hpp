#pragma once
// What the page may ask of the shell itself, beside the program's commands:
// one grant for the window "main", for content of our own origin only. Every
// operation that no entry names is refused.

#include <string>
#include <string_view>
#include <vector>

namespace tavro::gui {

// The shell operations the page can name. Event subscription and three window
// operations are granted; the rest exist to be refused by name.
inline constexpr std::string_view OP_LISTEN = "event.listen";
inline constexpr std::string_view OP_WINDOW_SHOW = "window.show";
inline constexpr std::string_view OP_WINDOW_HIDE = "window.hide";
inline constexpr std::string_view OP_WINDOW_SET_FOCUS = "window.set_focus";

struct PermissionGrant {
    std::string operation;
    std::string window_pattern; // a glob over window labels
    bool local_origin_only = true;
};

// Where a call comes from: the label of the window that hosts the page, and
// whether the page is of the application's own origin.
struct CallSource {
    std::string_view window_label;
    bool local_origin = false;
};

class PermissionTable {
public:
    explicit PermissionTable(std::vector<PermissionGrant> grants) : grants_(std::move(grants)) {}

    bool allows(std::string_view operation, const CallSource& source) const;

private:
    std::vector<PermissionGrant> grants_;
};

// The application's table: listen, show, hide and set focus on "main".
PermissionTable app_permission_table();

// The shell's refusal of an operation outside the table.
std::string refused_operation_text(std::string_view operation);

} // namespace tavro::gui
