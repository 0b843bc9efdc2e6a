#include "services/modbus/ModbusFrame.h"

#include <algorithm>

namespace modbus {

namespace {

int word(const uint8_t* p) { return (p[0] << 8) | p[1]; }

void putWord(char* p, int value)
{
    p[0] = char((value >> 8) & 0xFF);
    p[1] = char(value & 0xFF);
}

// A reply header: transaction and protocol echoed, the length field, unit.
QByteArray header(const uint8_t* frame, int pduSize)
{
    QByteArray out(kHeaderSize + pduSize, '\0');
    char* p = out.data();
    p[0] = char(frame[0]);
    p[1] = char(frame[1]);
    putWord(p + 4, pduSize + 1);
    p[6] = char(frame[6]);
    return out;
}

Answer replyOf(QByteArray bytes, Action action = Action::Reply)
{
    Answer a;
    a.action = action;
    a.reply = std::move(bytes);
    return a;
}

Answer exception(const uint8_t* frame, uint8_t code) { return replyOf(exceptionReply(frame, code)); }

Answer readHolding(const uint8_t* frame, int size, const Registers& registers)
{
    if (size != kHeaderSize + 5)
        return exception(frame, kIllegalValue);
    const int start = word(frame + 8);
    const int quantity = word(frame + 10);
    if (quantity < 1 || quantity > kMaxReadQuantity)
        return exception(frame, kIllegalValue);
    if (start + quantity > 0x10000)
        return exception(frame, kIllegalAddress);
    QByteArray out = header(frame, 2 + 2 * quantity);
    char* p = out.data() + kHeaderSize;
    p[0] = 0x03;
    p[1] = char(2 * quantity);
    for (int i = 0; i < quantity; ++i) {
        const int r = start + i;
        putWord(p + 2 + 2 * i, r < 4 ? registers.value[r] : 0);
    }
    return replyOf(out);
}

Answer writeMultiple(const uint8_t* frame, int size)
{
    // Function, start, quantity and byte count: 6 bytes after the header.
    if (size < kHeaderSize + 6)
        return exception(frame, kIllegalValue);
    const int start = word(frame + 8);
    const int quantity = word(frame + 10);
    const int byteCount = frame[12];
    if (quantity < 1 || quantity > kMaxWriteQuantity || byteCount != 2 * quantity ||
        size != kHeaderSize + 6 + byteCount)
        return exception(frame, kIllegalValue);
    if (start > kClearRegister)
        return exception(frame, kIllegalAddress);
    // The normal reply: transaction, protocol, length 6, unit, function,
    // start and quantity.
    QByteArray out = header(frame, 5);
    std::copy(frame + 7, frame + 12, out.data() + kHeaderSize);
    const int d = kClearRegister - start;
    if (d >= quantity)
        return replyOf(out); // register 4 not written: nothing to do
    const int value = word(frame + 13 + 2 * d);
    if (value == 0)
        return replyOf(out);
    if (value != 1)
        return exception(frame, kIllegalValue);
    return replyOf(out, Action::Clear);
}

} // namespace

Cut cutFrame(const uint8_t* data, int size)
{
    Cut cut;
    if (size >= 4 && word(data + 2) != 0) {
        cut.kind = CutKind::Invalid;
        return cut;
    }
    if (size < 6)
        return cut;
    const int length = word(data + 4);
    if (length < kMinLength || length > kMaxLength) {
        cut.kind = CutKind::Invalid;
        return cut;
    }
    if (size < 6 + length)
        return cut;
    cut.kind = CutKind::Frame;
    cut.size = 6 + length;
    return cut;
}

Registers registersOf(int runState, int uiState, int runDetect, const int allNum[8], int syncNG)
{
    Registers r;
    r.value[0] = runState != 3 ? 1 : 0;
    r.value[1] = uiState != 2 ? 0 : (runDetect == 0 ? 1 : 2);
    r.value[2] = uint16_t(*std::max_element(allNum, allNum + 8) & 0xFFFF);
    r.value[3] = uint16_t(syncNG & 0xFFFF);
    return r;
}

uint64_t pack(const Registers& r)
{
    return uint64_t(r.value[0]) | uint64_t(r.value[1]) << 16 | uint64_t(r.value[2]) << 32 |
           uint64_t(r.value[3]) << 48;
}

Registers unpack(uint64_t w)
{
    Registers r;
    for (int i = 0; i < 4; ++i)
        r.value[i] = uint16_t(w >> (16 * i));
    return r;
}

QByteArray exceptionReply(const uint8_t* frame, uint8_t code)
{
    QByteArray out = header(frame, 2);
    out[kHeaderSize] = char(frame[7] | 0x80);
    out[kHeaderSize + 1] = char(code);
    return out;
}

Answer answer(const uint8_t* frame, int size, const Registers& registers)
{
    switch (frame[7]) {
    case 0x03:
        return readHolding(frame, size, registers);
    case 0x10:
        return writeMultiple(frame, size);
    default:
        return exception(frame, kIllegalFunction);
    }
}

} // namespace modbus
