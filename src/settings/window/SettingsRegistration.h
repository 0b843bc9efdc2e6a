#pragma once
// Registers the settings window's entry points in the main window's hooks.

namespace services {
struct Hooks;
}

namespace settings {

void registerHooks(services::Hooks& hooks);

} // namespace settings
