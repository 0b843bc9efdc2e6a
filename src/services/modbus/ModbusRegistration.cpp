#include "services/modbus/ModbusRegistration.h"

#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/modbus/ModbusServer.h"

#include <atomic>

namespace services {
namespace {
// How long a clear waits for its counters to be stored.
constexpr int kStoreWaitMs = 5000;
} // namespace

std::shared_ptr<ModbusServer> makeWindowModbusServer(ZaZoDadada* window, const QHostAddress& address,
                                                     quint16 port)
{
    auto source = [window] {
        return modbus::registersOf(window->runState, window->uiState, window->runDetect, gAllNum, gSyncNGNum);
    };
    // The per-camera detection counters only: the cycle counters and the NG
    // detections stay, and no operation record is written. The write is
    // answered once the clear is stored (waited for in the worker thread);
    // one that could not be stored is undone (the counters as before it)
    // and answered with an exception, so that writing it again is safe.
    auto generation = std::make_shared<std::atomic<int>>(0);
    auto clear = [window, generation] {
        generation->store(counters::clearUndoable(counters::Clear::Detections));
        window->CountWrite();
    };
    auto server = std::make_shared<ModbusServer>(source, clear, address, port);
    server->setClearStored([generation] { return counters::waitStored(generation->load(), kStoreWaitMs); },
                           [window, generation](bool stored) {
                               counters::settle(generation->load(), stored);
                               if (!stored)
                                   window->CountWrite();
                           });
    return server;
}

void registerModbusServer()
{
    hooks().makeModbusServer = [](ZaZoDadada* window) -> std::shared_ptr<QObject> {
        return makeWindowModbusServer(window, QHostAddress::Any, ModbusServer::kPort);
    };
}

} // namespace services
