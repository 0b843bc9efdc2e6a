#pragma once
// A temporary folder with the installation folder "bin-AOI" as working
// directory (a few files, an earlier ./newupdate.zip, an older backup
// ../bin-AOI-2020-01-01-00:00:00.tar.gz beside it), and the stand-in update
// server serving a tree of its own on 127.0.0.1.

#include "TempInstall.h"
#include "ScreenSize.h"

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class VersionDownloadDialog;

namespace moldtest {

class UpdateTest : public TempInstallTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The installation folder and its parent.
    QString installation() const;
    QString parent() const;
    // A file of the server's tree (path below its root, e.g.
    // "monitor/catA/V17/V17_a.tar.gz"), folders made as needed.
    void serve(const QString& path, const QByteArray& content);
    void serveFolder(const QString& path);
    // Starts the server with these extra options and writes ./updateserver.txt.
    void startServer(const QStringList& options = {});
    int port() const { return port_; }

    // Archives the tests serve: a .tar.gz or .tar of one file, a gzip stream.
    static QByteArray makeTarGz(const QString& work, bool compress);
    static QByteArray makeGz(const QString& work);

    // sha256 of every file below the installation folder (the recording
    // command runner's own log left out), and the names in the parent.
    QMap<QString, QByteArray> manifest() const;
    QStringList parentNames() const;

    // Answers the download handler's boxes while the handler runs: YES (or
    // NO) on the question, Confirm on the result (or closes it without,
    // as Escape does); returns the result text (empty when no result box
    // came).
    QString download(VersionDownloadDialog& dialog, const QString& name, bool yes = true, bool confirm = true);

    ScreenSize screen_{1920, 1080};
    QTemporaryDir serverRoot_;
    QProcess server_;
    int port_ = 0;
};

QByteArray sha256(const QByteArray& data);
QByteArray fileSha256(const QString& path);

} // namespace moldtest
