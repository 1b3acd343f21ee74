#pragma once
// The application context is built on a thread of its own with an 8 MiB
// stack; the caller waits for it.

#include "gui/setup/app_context.hpp"

#include <expected>
#include <string>

namespace tavro::gui {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

struct ContextThreadError {
    std::string message; // the line for the error stream
};

std::expected<AppContext, ContextThreadError> build_context_on_thread(const PageFileRecord& record);

} // namespace tavro::gui
