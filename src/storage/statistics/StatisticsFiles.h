#pragma once
// File names of the statistics and the SQLite connection used for one
// operation on one of them.

#include <QSqlDatabase>
#include <QString>

namespace statistics {

extern const char* const kLiveFile;    // "ResStatistics.db"
extern const char* const kBlankFile;   // "ResStatisticsNULL.db"
extern const char* const kArchiveDir;  // "ResStatistics"
extern const char* const kLoadSql;     // select of the 'statisticsjson' row

// The archive path of a date: ./ResStatistics/<date>.db.
QString archivePath(const QString& date);

// A QSQLITE connection of its own for one operation: its name joins the
// base name, the thread and a call counter, so two threads (or two calls)
// never share it. Closed and removed when it goes out of scope.
class DayConnection {
public:
    DayConnection(const QString& base, const QString& file);
    ~DayConnection();
    DayConnection(const DayConnection&) = delete;
    DayConnection& operator=(const DayConnection&) = delete;

    bool open();
    QSqlDatabase& db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

} // namespace statistics
