#include "TempInstall.h"

#include "platform/CommandRunner.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace moldtest {

QString sourceDir() { return qEnvironmentVariable("MOLD_SOURCE_DIR"); }
QString stageDir() { return qEnvironmentVariable("MOLD_STAGE_DIR"); }

bool copyTree(const QString& from, const QString& to)
{
    QDir src(from);
    if (!src.exists())
        return false;
    QDir().mkpath(to);
    bool ok = true;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = src.relativeFilePath(p);
        const QString dst = to + "/" + rel;
        QFileInfo fi(p);
        if (fi.isDir()) {
            QDir().mkpath(dst);
        } else {
            QDir().mkpath(QFileInfo(dst).absolutePath());
            QFile::remove(dst);
            ok = QFile::copy(p, dst) && ok;
        }
    }
    return ok;
}

void TempInstallTest::SetUp()
{
    tempDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/mold-test-XXXXXX");
    ASSERT_TRUE(tempDir_->isValid());
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tempDir_->path()));
    platform::CommandRunner::setRecording(true);
}

void TempInstallTest::TearDown()
{
    QDir::setCurrent(previousDir_);
    tempDir_.reset();
}

QString TempInstallTest::path(const QString& relative) const
{
    return tempDir_->path() + "/" + relative;
}

void TempInstallTest::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
    f.write(content);
}

QByteArray TempInstallTest::readFile(const QString& relative) const
{
    QFile f(path(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TempInstallTest::copyStage() const
{
    ASSERT_TRUE(copyTree(stageDir(), tempDir_->path())) << stageDir().toStdString();
}

} // namespace moldtest
