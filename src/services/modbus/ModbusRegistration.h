#pragma once
// The Modbus server of a main window: its registers from the window's run
// state and the counters, and the clear of the per-camera counters.

#include <QHostAddress>

#include <memory>

class ModbusServer;
class ZaZoDadada;

namespace services {

// A server for `window` listening on address:port (the program: any address,
// port 502).
std::shared_ptr<ModbusServer> makeWindowModbusServer(ZaZoDadada* window, const QHostAddress& address,
                                                     quint16 port);

// Registers makeModbusServer in the service hooks.
void registerModbusServer();

} // namespace services
