// Connects the companion link to the main window through the service hooks.
// Its end (frame copier stopped, shared memory and semaphore removed) is part
// of the hub's stopServices, which the program's orderly stop calls.

#include "app/window/ServiceHooks.h"
#include "services/companion/ViewWatch2KSQ.h"
#include "services/hub/KXN_NETMN.h"

namespace services {

namespace {

ViewWatch2KSQ* link()
{
    KXN_NETMN* hub = KXN_NETMN::__instance;
    return hub ? hub->viewWatch2KSQ : nullptr;
}

} // namespace

void registerCompanionLink()
{
    Hooks& h = hooks();
    h.companionRecord = [](const QJsonObject& row) {
        if (ViewWatch2KSQ* l = link())
            l->sndRecordOperate(row);
    };
    h.alarmStart = [](int detection) {
        if (ViewWatch2KSQ* l = link())
            l->sndAlarmStartTiming(detection);
    };
    h.alarmClearMethod = [](int camera, int method) {
        if (ViewWatch2KSQ* l = link())
            l->addClearMethod(camera, method);
    };
    h.alarmEndPending = []() {
        if (ViewWatch2KSQ* l = link())
            l->alarmState = 2;
    };
    h.alarmFinish = []() {
        if (ViewWatch2KSQ* l = link())
            l->sndAlarmFinishTiming();
    };
    h.syncTemplateList = [](const QJsonObject& o) {
        if (ViewWatch2KSQ* l = link())
            l->syncTempList(o);
    };
}

} // namespace services
