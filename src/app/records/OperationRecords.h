#pragma once
// The operation records: one row per event in RECORD.db, rotated daily into
// ./RECORD/<date>.db. The main window owns one instance; code that runs before
// or beside the main window writes through InsertRecord() below.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>

class OperationRecords {
public:
    using Clock = std::function<QDateTime()>;
    using CompanionHook = std::function<void(const QJsonObject&)>;

    // folder: installation folder ("." = working directory).
    explicit OperationRecords(const QString& folder = QStringLiteral("."), Clock clock = {});
    ~OperationRecords();

    void InsertRecord(const QString& text, const QString& type);
    void ClearRecord();
    void SlotCheckDate();
    void FLushAll();

    void setLoginLevel(int level);
    int loginLevel() const;
    // Called with each row before it is stored (the companion link).
    void setCompanionHook(CompanionHook hook);

    // The instance the free InsertRecord() writes to (set by its owner).
    static OperationRecords* current();
    static void setCurrent(OperationRecords* records);

private:
    struct Impl;
    Impl* d;
};

// Writes a record through OperationRecords::current(); does nothing without one.
void InsertRecord(const QString& text, const QString& type);
