#include "IoErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace moldtest {
namespace {

QString& controlFile()
{
    static QString file;
    return file;
}

} // namespace

bool IoErrors::steer(const QString& dir, const QString& control)
{
    controlFile() = control;
    QDir().mkpath(QFileInfo(control).absolutePath());
    ::setenv("MOLD_IO_ERRORS_DIR", QFile::encodeName(dir).constData(), 1);
    ::setenv("MOLD_IO_ERRORS_FILE", QFile::encodeName(control).constData(), 1);
    return true;
}

bool IoErrors::interposed()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "mold_io_errors");
}

void IoErrors::fail(const QByteArray& words)
{
    const QString control = controlFile();
    ASSERT_FALSE(control.isEmpty()) << "the interposer was not steered";
    QDir().mkpath(QFileInfo(control).absolutePath());
    const QString aside = control + QStringLiteral(".new");
    QFile out(aside);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(words), words.size());
    out.close();
    ASSERT_EQ(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(control).constData()), 0);
}

} // namespace moldtest
