#include "storage/statistics/StatisticsFiles.h"

#include <QDir>
#include <QThread>

#include <atomic>

namespace statistics {

const char* const kLiveFile = "ResStatistics.db";
const char* const kBlankFile = "ResStatisticsNULL.db";
const char* const kArchiveDir = "ResStatistics";
const char* const kLoadSql = "select value1 from resstatistics where name='statisticsjson'";

QString archivePath(const QString& date)
{
    return QDir(QString::fromLatin1(kArchiveDir)).absoluteFilePath(date + QStringLiteral(".db"));
}

namespace {
std::atomic<quint64> connectionCounter{0};
}

DayConnection::DayConnection(const QString& base, const QString& file)
    : name_(QStringLiteral("%1-%2-%3")
                .arg(base)
                .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                .arg(++connectionCounter))
{
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(file);
}

DayConnection::~DayConnection()
{
    if (db_.isOpen())
        db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

bool DayConnection::open()
{
    return db_.open();
}

} // namespace statistics
