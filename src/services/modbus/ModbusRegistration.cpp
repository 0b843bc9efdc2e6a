#include "services/modbus/ModbusRegistration.h"

#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/modbus/ModbusServer.h"

namespace services {

std::shared_ptr<ModbusServer> makeWindowModbusServer(ZaZoDadada* window, const QHostAddress& address,
                                                     quint16 port)
{
    auto source = [window] {
        return modbus::registersOf(window->runState, window->uiState, window->runDetect, gAllNum, gSyncNGNum);
    };
    // The per-camera detection counters only: the cycle counters and the NG
    // detections stay, and no operation record is written.
    auto clear = [window] {
        for (int c = 0; c < 8; ++c) {
            gAllNum[c] = 0;
            gFailNum[c] = 0;
        }
        window->CountWrite();
    };
    return std::make_shared<ModbusServer>(source, clear, address, port);
}

void registerModbusServer()
{
    hooks().makeModbusServer = [](ZaZoDadada* window) -> std::shared_ptr<QObject> {
        return makeWindowModbusServer(window, QHostAddress::Any, ModbusServer::kPort);
    };
}

} // namespace services
