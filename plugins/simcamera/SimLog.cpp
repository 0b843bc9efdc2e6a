#include "SimLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace simcam {

namespace {
const qint64 kMaxLogBytes = 4 * 1024 * 1024;
}

Log::Log(const QString& path)
    : path_(path)
{
}

void Log::write(const QString& who, const QString& call, const QString& arguments)
{
    if (path_.isEmpty())
        return;
    if (QFileInfo(path_).size() > kMaxLogBytes) {
        QFile::remove(path_ + QStringLiteral(".1"));
        QFile::rename(path_, path_ + QStringLiteral(".1"));
    }
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    line += QLatin1Char(' ') + who + QLatin1Char(' ') + call;
    if (!arguments.isEmpty())
        line += QLatin1Char(' ') + arguments;
    line += QLatin1Char('\n');
    file.write(line.toUtf8());
}

} // namespace simcam
