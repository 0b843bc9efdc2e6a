// The current parameter group (./paraGroup, ./sysadd.txt).

#include "params/WizardPara.h"

#include <QDebug>
#include <algorithm>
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
    QFile out(QString::fromLatin1(kAddFile));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "params: cannot write" << kAddFile;
        return;
    }
    out.write(QByteArray::number(groupIndex) + '\n');
    out.flush();
    out.close();
    updateGroupName();
}

void WizardPara::ReadAddFile()
{
    groupIndex = -1;
    QFile in(QString::fromLatin1(kAddFile));
    if (in.open(QIODevice::ReadOnly)) {
        QTextStream stream(&in);
        int value = -1;
        stream >> value;
        if (stream.status() == QTextStream::Ok)
            groupIndex = value;
    } else {
        QFile out(QString::fromLatin1(kAddFile));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(groupIndex));
    }
    updateGroupName();
}

void WizardPara::GroupListChanged()
{
    if (groupIndex >= 0)
        groupIndex = groupList().indexOf(groupName);
    SaveAddFile();
}
