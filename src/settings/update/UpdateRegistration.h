#pragma once
// Registers the version library in the main window's hooks.

namespace settings {

// Fills services::hooks().makeVersionDialog (main calls it before the main
// window is made).
void registerUpdateHooks();

} // namespace settings
