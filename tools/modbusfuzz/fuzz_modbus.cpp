// Fuzz target: a connection's bytes in, frames cut and answered as the server
// does. The first input byte chooses how the rest is cut into arrivals (so
// frames split across reads and several frames per read are covered), the
// next eight give the four register values.
//
// Checked: nothing is read past the received bytes (AddressSanitizer, as
// every arrival is a heap copy of its own size), every frame lies within
// 8..260 bytes, every reply is one well-formed frame with the transaction and
// unit of its request and the function or function | 0x80, and the bytes
// cut add up to what arrived.
#include "services/modbus/ModbusFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(const uint8_t* frame, int size, const QByteArray& reply, uint8_t maxCode = modbus::kIllegalValue)
{
    const auto* r = reinterpret_cast<const uint8_t*>(reply.constData());
    const modbus::Cut cut = modbus::cutFrame(r, reply.size());
    if (cut.kind != modbus::CutKind::Frame || cut.size != reply.size() || reply.size() > modbus::kMaxFrame)
        __builtin_trap();
    if (r[0] != frame[0] || r[1] != frame[1] || r[6] != frame[6])
        __builtin_trap();
    const uint8_t fn = frame[7];
    if (r[7] == (fn | 0x80)) {
        if (reply.size() != 9 || r[8] < modbus::kIllegalFunction || r[8] > maxCode)
            __builtin_trap();
    } else if (r[7] != fn || (fn != 0x03 && fn != 0x10)) {
        __builtin_trap();
    } else if (fn == 0x10 && (reply.size() != 12 || std::memcmp(r + 7, frame + 7, 5) != 0)) {
        __builtin_trap();
    } else if (fn == 0x03 && (size != 12 || r[8] != 2 * ((frame[10] << 8) | frame[11]))) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const int step = data[0] == 0 ? int(size) : data[0];
    modbus::Registers registers;
    for (int i = 0; i < 4; ++i)
        registers.value[i] = uint16_t(data[1 + 2 * i] << 8 | data[2 + 2 * i]);
    data += 9;
    size -= 9;

    std::vector<uint8_t> pending;
    size_t consumed = 0;
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(size_t(step), size - at);
        pending.insert(pending.end(), data + at, data + at + n);
        at += n;
        for (;;) {
            // Each look at the buffer goes through an exact-size copy.
            std::vector<uint8_t> view(pending.begin(), pending.end());
            const modbus::Cut cut = modbus::cutFrame(view.data(), int(view.size()));
            if (cut.kind == modbus::CutKind::Invalid)
                return 0; // the connection is closed
            if (cut.kind == modbus::CutKind::Incomplete) {
                if (view.size() >= size_t(modbus::kMaxFrame))
                    __builtin_trap(); // a whole frame was there and was not cut
                break;
            }
            if (cut.size < 8 || cut.size > modbus::kMaxFrame || size_t(cut.size) > view.size())
                __builtin_trap();
            std::vector<uint8_t> frame(view.begin(), view.begin() + cut.size);
            const modbus::Answer a = modbus::answer(frame.data(), cut.size, registers);
            check(frame.data(), cut.size, a.reply);
            if (a.action == modbus::Action::Clear) {
                if (frame[7] != 0x10 || a.reply.size() != 12)
                    __builtin_trap();
                check(frame.data(), cut.size, modbus::exceptionReply(frame.data(), modbus::kDeviceFailure),
                      modbus::kDeviceFailure);
            }
            consumed += size_t(cut.size);
            pending.erase(pending.begin(), pending.begin() + cut.size);
        }
    }
    if (consumed + pending.size() != size)
        __builtin_trap();
    return 0;
}
