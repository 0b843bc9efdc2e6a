#include "settings/update/UpdateRegistration.h"

#include "settings/update/VersionDownloadDialog.h"

#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"

namespace settings {

void registerUpdateHooks()
{
    services::hooks().makeVersionDialog = [](ZaZoDadada* window, bool* serverAnswered) -> QDialog* {
        auto* dialog = new VersionDownloadDialog(window);
        if (serverAnswered)
            *serverAnswered = dialog->networkOk;
        return dialog;
    };
}

} // namespace settings
