#include "settings/subscreens/SubscreenRegistration.h"

#include "settings/subscreens/CustomIONameWidget.h"
#include "settings/subscreens/HardwareConfigurationWidget.h"
#include "settings/subscreens/HelpWidget.h"
#include "settings/subscreens/IOWidget.h"
#include "settings/subscreens/WidgetChangeCamera.h"

#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"

namespace settings {

void registerSubscreenHooks()
{
    services::Hooks& hooks = services::hooks();
    hooks.makeIOWidget = [](QWidget* settingsWindow) -> QWidget* { return new IOWidget(settingsWindow); };
    hooks.makeHelpScreen = [](ZaZoDadada* window) -> QWidget* { return new HelpWidget(window); };
    hooks.makeCameraOrderScreen = [](ZaZoDadada* window) -> QWidget* { return new WidgetChangeCamera(window); };
    hooks.makeIONameScreen = [](ZaZoDadada* window) -> QWidget* {
        auto* screen = new CustomIONameWidget(window);
        screen->init();
        return screen;
    };
    hooks.makeHardwareScreen = [](ZaZoDadada* window) -> QWidget* {
        return new HardwareConfigurationWidget(window);
    };
}

} // namespace settings
