#include "platform/DamagedFiles.h"

#include "platform/FileCopy.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QPair>
#include <QVector>

#include <algorithm>

namespace damaged {
namespace {

struct State {
    Teller teller;
    QVector<QPair<QString, QString>> held;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")); }

QString keepAside(const QString& path, const QString& stamp, QString* error)
{
    const QString& file = path;
    const QString base = file + QStringLiteral(".bad-") + stamp;
    QString aside = base;
    for (int n = 2; filecopy::present(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    QString why;
    if (!filecopy::renamePath(file, aside, &why) || !filecopy::syncParent(aside)) {
        if (why.isEmpty())
            why = QStringLiteral("cannot sync the folder of %1").arg(aside);
        qWarning().noquote() << "damaged" << path << "cannot be kept aside:" << why;
        if (error)
            *error = why;
        return filecopy::present(aside) ? QFileInfo(aside).fileName() : QString();
    }
    qWarning().noquote() << "damaged" << path << "kept as" << aside;
    pruneAside(path);
    return QFileInfo(aside).fileName();
}

QStringList pruneAside(const QString& path, int keep)
{
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QRegularExpression pattern(QStringLiteral("^%1\\.bad-(\\d{14})(?:-(\\d+))?$")
                                         .arg(QRegularExpression::escape(info.fileName())));
    struct Copy {
        QString name;
        QString stamp;
        int number;
    };
    QVector<Copy> copies;
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (m.hasMatch())
            copies.append({name, m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    if (copies.size() <= keep)
        return {};
    // Newest first: by the stamp, then by the number added to a taken name.
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    QStringList removed;
    for (int i = qMax(keep, 0); i < copies.size(); ++i) {
        const QString file = folder.filePath(copies[i].name);
        if (!QFile::remove(file)) {
            qWarning().noquote() << "damaged: the old aside copy" << file << "cannot be removed";
            continue;
        }
        removed << copies[i].name;
        const QString journal = file + QStringLiteral("-journal");
        if (filecopy::present(journal) && QFile::remove(journal))
            removed << copies[i].name + QStringLiteral("-journal");
    }
    if (!removed.isEmpty()) {
        filecopy::syncPath(folder.path());
        qInfo().noquote() << "damaged: old aside copies of" << path << "removed:" << removed.join(QStringLiteral(", "));
    }
    return removed;
}

void tell(const QString& box, const QString& record)
{
    qWarning().noquote() << "damaged file told:" << record;
    State& s = state();
    if (s.teller)
        s.teller(box, record);
    else
        s.held.append({box, record});
}

void setTeller(Teller teller)
{
    State& s = state();
    s.teller = std::move(teller);
    if (!s.teller)
        return;
    const auto held = s.held;
    s.held.clear();
    for (const auto& notice : held)
        s.teller(notice.first, notice.second);
}

} // namespace damaged
