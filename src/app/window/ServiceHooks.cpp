#include "app/window/ServiceHooks.h"

#include <QDebug>
#include <QSet>

namespace services {

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

void notAvailable(const char* what)
{
    static QSet<QString> told;
    const QString text = QString::fromUtf8(what);
    if (told.contains(text))
        return;
    told.insert(text);
    qInfo().noquote() << text << "is not available in this build";
}

} // namespace services
