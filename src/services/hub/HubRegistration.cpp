// Connects the hub to the main window and start-up through the service hooks.

#include "app/window/ServiceHooks.h"
#include "services/companion/ViewWatch2KSQ.h"
#include "services/hub/KXN_NETMN.h"

namespace services {

void registerRemoteServices()
{
    Hooks& h = hooks();
    h.startRemoteServices = [] { KXN_NETMN::getInstance()->initStart(); };
    // The network screen's switches and its companion-link state label.
    h.setServiceSwitches = [](bool worknetfunc, bool workvideo, bool workapifunc) {
        KXN_NETMN::getInstance()->setWorkTask(worknetfunc, workvideo, workapifunc);
    };
    h.companionLinkState = [] { return KXN_NETMN::getInstance()->isAllowSnd_2_VW(); };
    h.startPeriodRecord = [] { KXN_NETMN::getInstance()->start_PeriodRecord(); };
    h.finishPeriodRecord = [] { KXN_NETMN::getInstance()->finish_PeriodRecord(); };
    h.clearLastDetectInfo = [] { KXN_NETMN::getInstance()->clearLastDetectInfo(); };
    // The writer thread reaches the hub only after start-up made it in the
    // GUI thread (getInstance takes no lock).
    h.cycleRecordId = [] { return KXN_NETMN::getInstance()->currentRecordId(); };
    h.pictureSaved = [](int camera, int detect, bool ok, QString path, QString cycle) {
        if (KXN_NETMN::__instance)
            KXN_NETMN::__instance->add_PeriodRecord_Picture(camera, detect, ok, path, cycle);
    };
    h.stopRemoteServices = [] {
        if (KXN_NETMN::__instance)
            KXN_NETMN::__instance->stopServices();
    };
    registerCompanionLink();
}

} // namespace services
