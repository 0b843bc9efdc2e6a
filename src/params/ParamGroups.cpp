// The current parameter group (./paraGroup, ./sysadd.txt).

#include "params/WizardPara.h"

#include "params/GroupSwitch.h"

#include "platform/FileCopy.h"

#include <QDebug>
#include <algorithm>
#include <limits>
#include <QFile>
#include <QTextStream>

namespace {

const char kAddFile[] = "sysadd.txt";

} // namespace

QStringList WizardPara::groupList()
{
    QDir dir(groupRoot());
    if (!dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end()); // case-sensitive, by code point
    return names;
}

void WizardPara::updateGroupName()
{
    groupDir = QDir(groupRoot());
    if (!groupDir.exists())
        QDir().mkpath(groupRoot());
    const QStringList names = groupList();
    if (groupIndex >= 0 && groupIndex < names.size())
        groupName = names.at(groupIndex);
    else
        groupName = QStringLiteral("default");
}

void WizardPara::SaveAddFile()
{
    // A switch left for the next start may hold sysadd.txt among its
    // entries: a new one in its place would stop the switch's end.
    if (params::GroupSwitch::pending(QStringLiteral("."))) {
        qWarning() << "params: sysadd.txt not written, a parameter group switch waits for the next start";
        return;
    }
    // Replaced whole: a crash or a full disk leaves the previous index
    // rather than an empty file (which would read as no group).
    if (!filecopy::writeDurably(QString::fromLatin1(kAddFile), QByteArray::number(groupIndex) + '\n'))
        return;
    updateGroupName();
}

void WizardPara::ReadAddFile()
{
    groupIndex = -1;
    QFile in(QString::fromLatin1(kAddFile));
    if (in.open(QIODevice::ReadOnly)) {
        // Decimal only (a stream would read "010" as octal), and a number
        // that does not fit an int is no index rather than a wrapped one.
        QTextStream stream(&in);
        stream.setIntegerBase(10);
        qlonglong value = -1;
        stream >> value;
        if (stream.status() == QTextStream::Ok && value >= std::numeric_limits<int>::min()
            && value <= std::numeric_limits<int>::max())
            groupIndex = int(value);
    } else if (!filecopy::present(QString::fromLatin1(kAddFile))) {
        // Missing because a switch left half done moved it aside: a new one
        // would stand in the way of the switch's end at a later start.
        if (params::GroupSwitch::pending(QStringLiteral(".")))
            qWarning() << "params: sysadd.txt not made, a parameter group switch waits for the next start";
        else
            filecopy::writeDurably(QString::fromLatin1(kAddFile), QByteArray::number(groupIndex));
    }
    updateGroupName();
}

void WizardPara::GroupListChanged()
{
    if (groupIndex >= 0)
        groupIndex = groupList().indexOf(groupName);
    SaveAddFile();
}
