#pragma once
// Start-up failures that no honest set-up can provoke (a thread that cannot be
// created, a fault while the context is built, a missing icon, a failing
// set-up step). Builds configured for tests read TAVRO_TEST_START_FAULT and
// provoke the one named there ("thread", "context", "icon" or "setup"), so the
// test of each exit path runs the real path; other builds have none of this.

namespace tavro::gui {

enum class StartFault { thread, context, icon, setup };

bool start_fault_active(StartFault fault);

// Throws, as a fault on the context thread would, when the fault is active.
void inject_start_fault(StartFault fault);

} // namespace tavro::gui
