#pragma once
// One owned reference to a GVariant, for a value kept beyond the call that
// made it; a local one is a g_autoptr(GVariant). A floating value is sunk
// before it is handed in (g_variant_ref_sink).

#include <glib.h>

#include <memory>

namespace tavro::gui::glib {

struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};

using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

} // namespace tavro::gui::glib
