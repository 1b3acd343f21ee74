/*
 * Provokes named start-up faults in automation builds. start_fault_active compares the fault named
 * in the environment with the one asked about, and inject_start_fault turns a match into an
 * exception.
 */
#include "gui/testing/start_faults.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace tavro::gui {

namespace {

[[maybe_unused]] std::string_view fault_name(StartFault fault)
{
    switch (fault) {
    case StartFault::thread:
        return "thread";
    case StartFault::context:
        return "context";
    case StartFault::icon:
        return "icon";
    case StartFault::setup:
        return "setup";
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

} // namespace

bool start_fault_active([[maybe_unused]] StartFault fault)
{
#if defined(TAVRO_AUTOMATION)
    // Read anew on each call, so a change to the environment takes effect at the next check.
    const char* wanted = std::getenv("TAVRO_TEST_START_FAULT");
    return wanted != nullptr && fault_name(fault) == wanted;
#else
    return false;
#endif
}

void inject_start_fault(StartFault fault)
{
    if (start_fault_active(fault))
        throw std::runtime_error("provoked start-up fault");
}

} // namespace tavro::gui
