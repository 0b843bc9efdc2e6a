#include "platform/RequestLog.h"

#include <QDateTime>
#include <QFile>

namespace platform {

void appendRequestLog(const QString& path, const QString& verb, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz") + " " + verb
            + " " + text;
    line.replace('\n', "\\n");
    line += '\n';
    f.write(line.toUtf8());
    f.flush();
}

QStringList readRequestLog(const QString& path)
{
    QFile f(path);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.isEmpty())
            lines << QString::fromUtf8(l);
    return lines;
}

} // namespace platform
