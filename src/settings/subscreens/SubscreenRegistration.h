#pragma once
// Registers the settings sub-screens in the main window's hooks: the IO
// assignment screen (made by the settings window), the IO names screen, the
// camera order screen, the help viewer and the hardware list.

namespace settings {

// Fills services::hooks() (main calls it before the main window is made).
void registerSubscreenHooks();

} // namespace settings
