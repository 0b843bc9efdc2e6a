#pragma once
// Time-stamped request logs of the platform layer (the command runner's and
// the device layer's): one line per request, "yyyy-MM-dd hh:mm:ss.zzz VERB text".

#include <QString>
#include <QStringList>

namespace platform {

// Appends one line to the log file; line feeds inside the text are escaped.
// Callers serialise writes to the same file.
void appendRequestLog(const QString& path, const QString& verb, const QString& text);

// The lines of a log file (empty when it does not exist).
QStringList readRequestLog(const QString& path);

} // namespace platform
