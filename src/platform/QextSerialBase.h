#pragma once
// Base of the serial-port object that talks to the IO board.
//
// A QIODevice for one serial device, with the line settings the IO board link
// uses. Only polling mode exists: nothing is signalled, the owner asks how
// many bytes are waiting (bytesAvailable) and reads them. The setting values
// carry the numbering the IO board code passes (115200 baud is 19, 8 data
// bits 3, no parity 0, one stop bit 0, no flow control 0).
//
// Line settings may be given before or after open(); after open they take
// effect at once.

#include <QIODevice>
#include <QString>

enum BaudRateType { BAUD115200 = 19 };
enum DataBitsType { DATA_8 = 3 };
enum ParityType { PAR_NONE = 0 };
enum StopBitsType { STOP_1 = 0 };
enum FlowType { FLOW_OFF = 0 };

struct PortSettings {
    BaudRateType BaudRate = BAUD115200;
    DataBitsType DataBits = DATA_8;
    ParityType Parity = PAR_NONE;
    StopBitsType StopBits = STOP_1;
    FlowType FlowControl = FLOW_OFF;
    long Timeout_Millisec = 1; // longest wait of one read or write
};

class QextSerialBase : public QIODevice {
    Q_OBJECT
public:
    enum QueryMode { Polling = 0 };

    QextSerialBase(const QString& name, QueryMode mode);

    QString portName() const { return port_; }
    QueryMode queryMode() const { return mode_; }
    const PortSettings& settings() const { return settings_; }

    virtual void setBaudRate(BaudRateType rate) = 0;
    virtual void setDataBits(DataBitsType bits) = 0;
    virtual void setParity(ParityType parity) = 0;
    virtual void setStopBits(StopBitsType bits) = 0;
    virtual void setFlowControl(FlowType flow) = 0;
    // Reads and writes never wait longer than this for the line.
    virtual void setTimeout(long millisec) = 0;

    // A serial line is a stream: no positions, no size.
    bool isSequential() const override { return true; }

protected:
    QString port_;
    QueryMode mode_;
    PortSettings settings_;
};
