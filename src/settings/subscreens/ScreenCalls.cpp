#include "settings/subscreens/ScreenCalls.h"

#include "toolkit/MessageBoxes.h"

#include <QByteArray>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

namespace subscreens {

bool hasMethod(QObject* target, const char* signature)
{
    if (target && target->metaObject()->indexOfMethod(signature) >= 0)
        return true;
    static QSet<QByteArray> logged;
    const QByteArray key(signature);
    if (!logged.contains(key)) {
        logged.insert(key);
        qWarning().noquote() << "settings window: no" << key << "to call; the call is skipped";
    }
    return false;
}

void callByName(QObject* target, const char* signature, const char* name)
{
    if (hasMethod(target, signature))
        QMetaObject::invokeMethod(target, name);
}

void warn(const QString& text)
{
    if (!gpWarnBox) {
        qWarning().noquote() << "message:" << text;
        return;
    }
    gpWarnBox->setText(text);
    gpWarnBox->exec();
}

} // namespace subscreens
