// Entry points of the settings window for the main window.

#include "settings/window/SettingsRegistration.h"

#include "settings/window/WizardParaWidget.h"

#include "app/window/ServiceHooks.h"

namespace settings {

void registerHooks()
{
    services::hooks().makeSettingsWindow = [](ZaZoDadada* window) -> QWidget* { return new WizardParaWidget(window); };
}

} // namespace settings
