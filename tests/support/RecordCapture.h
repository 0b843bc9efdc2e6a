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

// Rows go to into as (remarks, recordtype). The caller keeps the result until
// it calls OperationRecords::setCurrent(nullptr).
inline std::unique_ptr<OperationRecords> captureRecords(QVector<QPair<QString, QString>>& into)
{
    auto records = std::make_unique<OperationRecords>(QStringLiteral("."));
    records->setCompanionHook([&into](const QJsonObject& row) {
        into.append({row.value(QStringLiteral("remarks")).toString(),
                     row.value(QStringLiteral("recordtype")).toString()});
    });
    OperationRecords::setCurrent(records.get());
    return records;
}

} // namespace moldtest
