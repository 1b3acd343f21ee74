#pragma once
// The page's form of an entry list, written in one pass into one buffer: the
// cached list may hold thousands of entries and is written on every hit.
// The bytes are exactly those of entry_list_to_json.

#include "api/entries.hpp"

#include <span>
#include <string>

namespace tavro::app {

std::string entry_list_json(std::span<const EntryMeta> entries);

} // namespace tavro::app
