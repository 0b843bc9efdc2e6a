// The one helper of the shared tool unit that the codec calls, given here so
// the fuzz target links without the rest of that unit (and its platform
// layer); same declaration, same clock.
#include "NetCore/Public/publictools.h"

#include <QDateTime>

qint64 gettimeofday_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}
