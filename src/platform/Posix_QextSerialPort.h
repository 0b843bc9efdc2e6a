#pragma once
// Serial port on a POSIX terminal device (termios): a real /dev/ttyS<n> on
// the panel computer, or a pseudo-terminal in tests and the demo.
//
// open() opens the device without becoming its controlling terminal, puts it
// into raw mode with the stored line settings and discards whatever was left
// in its queues. Reads return what is waiting; when nothing is, they wait at
// most the time-out for a byte. Writes wait at most the time-out for room in
// the output queue and report how much was written. Nothing here blocks
// longer than the time-out, so a dead peer never hangs the caller.
//
// The object is meant to be used from one thread at a time.

#include "platform/QextSerialBase.h"

class Posix_QextSerialPort : public QextSerialBase {
    Q_OBJECT
public:
    Posix_QextSerialPort(const QString& name, QueryMode mode);
    ~Posix_QextSerialPort() override;

    bool open(OpenMode mode) override;
    void close() override;

    void setBaudRate(BaudRateType rate) override;
    void setDataBits(DataBitsType bits) override;
    void setParity(ParityType parity) override;
    void setStopBits(StopBitsType bits) override;
    void setFlowControl(FlowType flow) override;
    void setTimeout(long millisec) override;

    // Bytes received and waiting to be read; 0 when none or not open.
    qint64 bytesAvailable() const override;

    // Waits at most `msecs` ms (0: not at all) for received bytes. True as
    // soon as some are waiting (at once when some already are); false on
    // time-out, when the port is not open, or when the line reports a
    // hang-up or error with nothing to read. Emits no signal (the port is
    // polled, not event-driven).
    bool waitForReadyRead(int msecs) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool applySettings();
    int waitFor(short events) const;

    int fd_ = -1;
};
