/*
 * Decides whether a page may perform a shell operation. The first grant that names the operation,
 * admits the call's origin and has a glob matching the window label allows the call; without such
 * a grant the call is refused.
 */
#include "gui/setup/permissions.hpp"

#include "gui/setup/app_config.hpp"

#include <fnmatch.h>

namespace tavro::gui {

namespace {

bool label_matches(const std::string& pattern, std::string_view label)
{
    // fnmatch needs terminated strings; labels never hold a NUL on purpose.
    std::string subject(label);
    // c_str would end the subject at an embedded NUL, so such a label is refused rather than
    // matched on its prefix.
    if (subject.find('\0') != std::string::npos)
        return false;
    return fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
}

} // namespace

bool PermissionTable::allows(std::string_view operation, const CallSource& source) const
{
    for (const auto& grant : grants_) {
        if (grant.operation != operation)
            continue;
        if (grant.local_origin_only && !source.local_origin)
            continue;
        if (label_matches(grant.window_pattern, source.window_label))
            return true;
    }
    return false;
}

PermissionTable app_permission_table()
{
    std::vector<PermissionGrant> grants;
    for (auto op : {OP_LISTEN, OP_WINDOW_SHOW, OP_WINDOW_HIDE, OP_WINDOW_SET_FOCUS})
        grants.push_back({std::string(op), std::string(MAIN_WINDOW_LABEL), true});
    return PermissionTable(std::move(grants));
}

std::string refused_operation_text(std::string_view operation)
{
    return "Niet toegestaan voor deze pagina: " + std::string(operation);
}

} // namespace tavro::gui
