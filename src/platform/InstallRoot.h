#pragma once
// The program runs in its installation folder, which is the working
// directory; every relative path of the system is resolved against it.

#include <QString>

namespace platform {

// The installation folder: the absolute path of the working directory.
QString installRoot();

// Resolves a path of the system: a relative path (with or without "./")
// against the installation folder, an absolute one unchanged.
QString resolvePath(const QString& path);

} // namespace platform
