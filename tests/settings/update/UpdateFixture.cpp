#include "UpdateFixture.h"

#include "lang/LanguageTable.h"
#include "settings/update/VersionDownloadDialog.h"
#include "settings/update/v_SelectBox.h"
#include "toolkit/ColorButton.h"

#include <QVariant>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QButtonGroup>

namespace moldtest {

QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

QByteArray fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

void UpdateTest::SetUp()
{
    TempInstallTest::SetUp();
    ASSERT_TRUE(FillLanguageTable());
    ASSERT_TRUE(serverRoot_.isValid());
    const QString root = tempDir_->path() + QStringLiteral("/bin-AOI");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/images")));
    writeFile(QStringLiteral("bin-AOI/mold_monitor"), QByteArray(3000, 'm'));
    writeFile(QStringLiteral("bin-AOI/PARAM.db"), "parameters");
    writeFile(QStringLiteral("bin-AOI/images/title.png"), QByteArray(500, 't'));
    writeFile(QStringLiteral("bin-AOI/newupdate.zip"), "an earlier package");
    writeFile(QStringLiteral("bin-AOI-2020-01-01-00:00:00.tar.gz"), "an older backup");
    ASSERT_TRUE(QDir::setCurrent(root));
}

void UpdateTest::TearDown()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.kill();
        server_.waitForFinished(3000);
    }
    TempInstallTest::TearDown();
}

QString UpdateTest::installation() const { return tempDir_->path() + QStringLiteral("/bin-AOI"); }
QString UpdateTest::parent() const { return tempDir_->path(); }

void UpdateTest::serve(const QString& path, const QByteArray& content)
{
    const QString full = serverRoot_.path() + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

void UpdateTest::serveFolder(const QString& path) { QDir().mkpath(serverRoot_.path() + QLatin1Char('/') + path); }

void UpdateTest::startServer(const QStringList& options)
{
    const QString script = sourceDir() + QStringLiteral("/tools/update-server/update_server.py");
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStringLiteral("python3"),
                  QStringList{QStringLiteral("-B"), script, serverRoot_.path(), QStringLiteral("--lifetime"),
                              QStringLiteral("120")}
                      + options);
    ASSERT_TRUE(server_.waitForStarted(5000));
    QElapsedTimer t;
    t.start();
    while (!server_.canReadLine() && t.elapsed() < 10000)
        server_.waitForReadyRead(100);
    const QString line = QString::fromUtf8(server_.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QLatin1String("port "))) << line.toStdString();
    port_ = line.mid(5).toInt();
    ASSERT_GT(port_, 0);
    writeFile(QStringLiteral("bin-AOI/updateserver.txt"), QStringLiteral("http://127.0.0.1:%1\n").arg(port_).toUtf8());
}

static QByteArray runTool(const QString& work, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(work);
    p.start(program, args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QByteArray UpdateTest::makeTarGz(const QString& work, bool compress)
{
    QDir().mkpath(work + QStringLiteral("/pkg"));
    QFile f(work + QStringLiteral("/pkg/update.sh"));
    f.open(QIODevice::WriteOnly);
    f.write("echo update " + QByteArray::number(QRandomGenerator::global()->generate()));
    f.close();
    runTool(work, QStringLiteral("tar"),
            {compress ? QStringLiteral("-czf") : QStringLiteral("-cf"), QStringLiteral("pkg.out"), QStringLiteral("pkg")});
    QFile out(work + QStringLiteral("/pkg.out"));
    out.open(QIODevice::ReadOnly);
    return out.readAll();
}

QByteArray UpdateTest::makeGz(const QString& work)
{
    QDir().mkpath(work);
    QFile f(work + QStringLiteral("/plain"));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(5000, 'x') + QByteArray::number(QRandomGenerator::global()->generate()));
    f.close();
    return runTool(work, QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("plain")});
}

QMap<QString, QByteArray> UpdateTest::manifest() const
{
    QMap<QString, QByteArray> files;
    QDirIterator it(installation(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(installation()).relativeFilePath(p);
        if (rel != QLatin1String("command_runner.log"))
            files.insert(rel, fileSha256(p));
    }
    return files;
}

QStringList UpdateTest::parentNames() const
{
    return QDir(parent()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString UpdateTest::download(VersionDownloadDialog& dialog, const QString& name, bool yes, bool confirm)
{
    QString result;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (dialog.questionBox()->isVisible())
            (yes ? dialog.questionBox()->firstButton() : dialog.questionBox()->secondButton())->click();
        else if (dialog.resultBox()->isVisible()) {
            result = dialog.resultBox()->text();
            if (confirm)
                dialog.resultBox()->firstButton()->click();
            else
                dialog.resultBox()->reject();
        }
    });
    answer.start(20);
    QAbstractButton* button = nullptr;
    for (QButtonGroup* group : dialog.packageGroups)
        for (QAbstractButton* b : group->buttons())
            if (!button && b->property(VersionDownloadDialog::kPackageName).toString() == name)
                button = b;
    EXPECT_TRUE(button) << "no button for " << name.toStdString();
    if (button)
        button->click();
    return result;
}

} // namespace moldtest
