#pragma once
// The request/response record that travels between the reactors, the
// sessions and the HTTP services, its timing record, and a small
// mutex-guarded holder of at most one value.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QVariant>

#include <opencv2/core/mat.hpp>

// Body kind of a record; decides the wire layout of the message.
enum TaskPkgType {
    TaskPkg_Empty = 0,
    TaskPkg_Json = 1,
    TaskPkg_Mat = 2,
    TaskPkg_File = 3,
};

// Timing record of one task, kept in the reactors' task tables.
class TcpTsk_Info {
public:
    explicit TcpTsk_Info(const QString& uuid = QString());
    TcpTsk_Info(const TcpTsk_Info&) = default;
    TcpTsk_Info& operator=(const TcpTsk_Info&) = default;

    // Sets recvpacklength from the first element when it holds an int.
    void tskup_chg_recvpacklength(QList<QVariant> args);
    // The eight report keys ("_tsk_url", "_tsk_create_timing", ...).
    QMap<QString, QVariant> getReportParam() const;

    QString url;
    qint64 create_timing;
    qint64 firstrecv_timing = -1;
    qint64 finishrecv_timing = -1;
    qint64 finishact_timing = -1;
    qint64 recv_times = -1;
    QString uuid;
    int recvpacklength = -1;
    // Monotonic milliseconds at construction; expiry is judged on it so a
    // change of the wall clock neither keeps nor drops tasks early.
    qint64 create_monotonic;
};

// Monotonic milliseconds (steady clock), used for every age and time-out
// inside the network core.
qint64 netcore_monotonic_ms();

class CTask_FormData {
public:
    CTask_FormData();
    CTask_FormData(const CTask_FormData& other);
    CTask_FormData(CTask_FormData&& other);
    CTask_FormData& operator=(const CTask_FormData&) = delete;
    ~CTask_FormData();

    int getTaskPkgType() const;
    // Start line of the message (a reply carries the reason phrase of its
    // status); for 404 and 503 replies also sets msg and code.
    QString getResponseFirstLine();

    QString peerIp;
    int peerPort = 0;
    QString method = QStringLiteral("POST");
    QString url;
    QString uuid;
    int sessionId = -1;
    QString contentType;
    int status = 200;
    int code = 0;
    QString msg = QStringLiteral("OK");
    QString deviceId;
    QString userId;
    QMap<QString, QString> query;
    QMap<QString, QString> headers;
    QByteArray body;
    QJsonObject json;
    QMap<QString, QVariant> fields;
    QMap<QString, cv::Mat> images;
    QMap<QString, QByteArray> files;
    QList<TcpTsk_Info> taskInfos;
    mutable QMutex taskInfoMutex;

    // Connection-internal sequence number of a received request (0: none).
    // Replies made by the core for a request carry it in replyTo so that the
    // session can put them in the request's place in the reply order.
    qint64 recvSeq = 0;
    qint64 replyTo = 0;
};
Q_DECLARE_METATYPE(CTask_FormData)

// The standard reason phrase of an HTTP status code ("Not Found" for 404);
// a code without one gets the name of its class ("Client Error" for 499).
const char* httpReasonPhrase(int status);

// Replaces every member of dst by those of src (records have no assignment
// operator; this is the one way to overwrite an existing record).
void copyTaskInto(CTask_FormData& dst, const CTask_FormData& src);

// Holder of none or one value of T, with its own mutex.
template <typename T>
class CVariant {
public:
    CVariant() = default;
    CVariant(const CVariant& other)
    {
        QMutexLocker lock(&other.mutex);
        values = other.values;
    }
    CVariant& operator=(const CVariant& other)
    {
        if (this == &other)
            return *this;
        QList<T> copy;
        {
            QMutexLocker lock(&other.mutex);
            copy = other.values;
        }
        QMutexLocker lock(&mutex);
        values = copy;
        return *this;
    }
    ~CVariant() { values.clear(); }

    void setValue(T value)
    {
        QMutexLocker lock(&mutex);
        values.clear();
        values.append(std::move(value));
    }
    // A copy of the held value (a default T when none is held). A copy, not a
    // reference: the value may be replaced by another thread at any moment
    // after the lock is released.
    T getValue() const
    {
        QMutexLocker lock(&mutex);
        if (values.isEmpty())
            return T();
        return values.first();
    }
    bool hasValue() const
    {
        QMutexLocker lock(&mutex);
        return !values.isEmpty();
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        values.clear();
    }

    QList<T> values;
    mutable QMutex mutex;
};
