#include "platform/DamagedFiles.h"

#include "platform/FileCopy.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QPair>
#include <QVector>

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
    const QString file = filecopy::linkTarget(path);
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
    return QFileInfo(aside).fileName();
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
