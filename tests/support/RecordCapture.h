#pragma once
// Operation records of a test: an OperationRecords on the current folder,
// made the current one, whose rows are also collected in memory. Header only:
// tests that use it link mold_records themselves.

#include "records/OperationRecords.h"

#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>

namespace moldtest {

// Rows go to into as (remarks, recordtype), in the calling thread as they are
// made. The caller keeps the result until it calls
// OperationRecords::setCurrent(nullptr).
inline std::unique_ptr<OperationRecords> captureRecords(QVector<QPair<QString, QString>>& into)
{
    auto records = std::make_unique<OperationRecords>(QStringLiteral("."), OperationRecords::Clock(),
                                                      OperationRecords::Writing::InCaller);
    records->setCompanionHook([&into](const QJsonObject& row) {
        into.append({row.value(QStringLiteral("remarks")).toString(),
                     row.value(QStringLiteral("recordtype")).toString()});
    });
    OperationRecords::setCurrent(records.get());
    return records;
}

// Waits until the rows made so far through the current records are stored
// (they are written by a thread of their own).
inline void waitRecordsWritten()
{
    if (OperationRecords* records = OperationRecords::current())
        records->waitWritten();
}

} // namespace moldtest
