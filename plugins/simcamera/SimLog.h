#pragma once
// The plug-in's log: every call that changes a camera is written as one line
// "<time> <serial> <call> <arguments>" so tests and users can see which
// settings the system applied. The file is renamed to <name>.log.1 when it
// exceeds 4 MB.

#include <QString>

namespace simcam {

class Log {
public:
    explicit Log(const QString& path);

    void write(const QString& who, const QString& call, const QString& arguments = QString());
    QString path() const { return path_; }

private:
    QString path_;
};

} // namespace simcam
