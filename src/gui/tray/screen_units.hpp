#pragma once
// GDK 3 speaks logical pixels; the tray's events and the SNI host's points are
// physical. On X11 one scale factor covers the whole screen.

namespace tavro::gui::tray {

// Physical pixels per logical pixel on the default screen (1 without one).
int screen_scale();

} // namespace tavro::gui::tray
