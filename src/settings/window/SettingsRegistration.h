#pragma once
// Registers the settings window's entry points in the main window's hooks.

namespace settings {

// Fills services::hooks() with the settings window's entries (main calls it
// before the main window is made).
void registerHooks();

} // namespace settings
