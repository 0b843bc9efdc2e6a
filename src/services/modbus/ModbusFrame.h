#pragma once
// Modbus TCP framing and replies as pure functions of bytes: cutting frames
// out of a connection's received bytes by the 7-byte header and its length
// field, and the reply to one frame from a copy of the register values. The
// server and the fuzzer use the same code.
//
// Register map: 0 running, 1 alarm (0 none, 1 product detection, 2 another
// detection), 2 largest per-camera detection count, 3 detections with an NG
// camera (both low 16 bits), 4 clear command (reads 0; writing 1 with
// function 16 clears the per-camera counters), 5 and above read 0.

#include <QByteArray>

#include <cstdint>

namespace modbus {

constexpr int kHeaderSize = 7;             // transaction, protocol, length, unit
constexpr int kMinLength = 2;              // length field: unit and function at least
constexpr int kMaxLength = 254;            // length field: at most 253 bytes of PDU
constexpr int kMaxFrame = 6 + kMaxLength;  // 260 bytes
constexpr int kClearRegister = 4;
constexpr int kMaxReadQuantity = 125;
constexpr int kMaxWriteQuantity = 123;

// Exception codes.
constexpr uint8_t kIllegalFunction = 0x01;
constexpr uint8_t kIllegalAddress = 0x02;
constexpr uint8_t kIllegalValue = 0x03;
constexpr uint8_t kDeviceFailure = 0x04;

enum class CutKind {
    Incomplete, // more bytes needed
    Frame,      // a whole frame of `size` bytes starts the data
    Invalid,    // protocol id not 0 or length out of range: close the connection
};

struct Cut {
    CutKind kind = CutKind::Incomplete;
    int size = 0;
};

// The first frame in data[0, size). Reads nothing past `size`.
Cut cutFrame(const uint8_t* data, int size);

// The four readable registers (0-3).
struct Registers {
    uint16_t value[4] = {};
    bool operator==(const Registers& o) const
    {
        return value[0] == o.value[0] && value[1] == o.value[1] && value[2] == o.value[2] &&
               value[3] == o.value[3];
    }
};

// The registers from the main window's state: runState (3 stopped), uiState
// (2 alarm shown), runDetect, the eight per-camera detection counters and
// the detections with an NG camera.
Registers registersOf(int runState, int uiState, int runDetect, const int allNum[8], int syncNG);

// One 64-bit word holding the four registers, for a lock-free shared copy.
uint64_t pack(const Registers& r);
Registers unpack(uint64_t word);

enum class Action {
    Reply, // send `reply`
    Clear, // clear the counters, then send `reply`; when the clear fails,
           // send exceptionReply(frame, kDeviceFailure)
};

struct Answer {
    Action action = Action::Reply;
    QByteArray reply;
};

// The answer to one whole frame (as cutFrame gave it) from `registers`.
Answer answer(const uint8_t* frame, int size, const Registers& registers);

// An exception reply to a frame: transaction and unit echoed, length 3,
// function | 0x80, the code.
QByteArray exceptionReply(const uint8_t* frame, uint8_t code);

} // namespace modbus
