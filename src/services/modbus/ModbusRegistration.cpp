// Connects the Modbus server to the main window through the service hooks:
// the registers from its run state and counters, the clear of the
// per-camera counters (stored in count.ini, no operation record).

#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/modbus/ModbusServer.h"

namespace services {

void registerModbusServer()
{
    hooks().makeModbusServer = [](ZaZoDadada* window) -> std::shared_ptr<QObject> {
        auto source = [window] {
            return modbus::registersOf(window->runState, window->uiState, window->runDetect, gAllNum, gSyncNGNum);
        };
        auto clear = [window] {
            for (int c = 0; c < 8; ++c) {
                gAllNum[c] = 0;
                gFailNum[c] = 0;
            }
            window->CountWrite();
        };
        return std::make_shared<ModbusServer>(source, clear);
    };
}

} // namespace services
