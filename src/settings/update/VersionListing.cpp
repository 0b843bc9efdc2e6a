// The version library's listings: the root address, the listing requests
// and the rules that find categories, "V17" folders and package files.

#include "settings/update/VersionDownloadDialog.h"

#include "settings/update/PackageFiles.h"

#include "platform/InstallRoot.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <algorithm>

namespace {

// Package extensions, in the order they are looked for.
const char* const package[] = {"gz", "tar", "rar"};

constexpr int kListingWaitMs = 1000;
// A listing larger than this is no directory listing; its read is stopped.
constexpr qint64 kMaxListingBytes = 4 * 1024 * 1024;
// Folders below the root that are followed, and listings read in all: the
// server's tree is root, category, "V17"; the limits only stop a server
// whose folders lead on without end.
constexpr int kMaxDepth = 6;
constexpr int kMaxListings = 64;

} // namespace

QString VersionDownloadDialog::rootUrl()
{
    QFile file(platform::resolvePath(QStringLiteral("updateserver.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString base = QString::fromUtf8(file.readLine()).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    if (base.isEmpty() || !url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        if (!base.isEmpty())
            qInfo() << "updateserver.txt holds no http address:" << base;
        return QString();
    }
    return base + QStringLiteral("/monitor/");
}

void VersionDownloadDialog::getNodeInfos(const QString& url) { readListing(url, parseColumn_, parseDepth_); }

void VersionDownloadDialog::readListing(QString url, int column, int depth)
{
    if (depth > kMaxDepth || listingsRead_ >= kMaxListings) {
        qInfo() << "update listing not followed (too deep or too many):" << url;
        return;
    }
    ++listingsRead_;
    QNetworkAccessManager manager;
    QNetworkReply* reply = update::get(manager, url);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxListingBytes)
            reply->abort();
    });
    if (!update::waitFinished(reply, kListingWaitMs)) {
        networkOk = false;
        delete reply;
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        delete reply;
        return;
    }
    networkOk = true;
    QByteArray body = reply->readAll();
    delete reply;
    const int zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    QString text = QString::fromUtf8(body);
    text.remove(QStringLiteral("<hr>"));
    currentUrl = url;
    const int savedColumn = parseColumn_;
    const int savedDepth = parseDepth_;
    parseColumn_ = column;
    parseDepth_ = depth;
    analysisdata(text, url);
    parseColumn_ = savedColumn;
    parseDepth_ = savedDepth;
}

bool VersionDownloadDialog::analysisdata(const QString& text, const QString& url)
{
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text.toLocal8Bit(), false, &message, &line, &column)) {
        qDebug().noquote() << QStringLiteral("Error: Parse error at line ") + QString::number(line) + QStringLiteral(", ")
                + QStringLiteral("column ") + QString::number(column) + QStringLiteral(": ") + message;
        return false;
    }
    parseTrxMembers(document.documentElement(), url);
    return true;
}

void VersionDownloadDialog::parseTrxMembers(const QDomElement& element, const QString& url)
{
    parseListing(element, url, parseColumn_, parseDepth_);
}

void VersionDownloadDialog::parseListing(const QDomElement& element, const QString& url, int column, int depth)
{
    for (QDomElement body = element.firstChildElement(); !body.isNull(); body = body.nextSiblingElement()) {
        if (body.tagName() != QLatin1String("body"))
            continue;
        QStringList pieces;
        for (const QString& part : body.text().split(QLatin1Char('/')))
            pieces += part.split(QStringLiteral("\r\n"));
        if (pieces.size() < 2)
            continue;

        // Package files: one entry per piece, the longest candidate ending
        // at one of the extensions (so "V17_a.tar.gz" lists once, whole).
        stu_packageInfos group;
        for (int i = 0; i + 1 < pieces.size(); ++i) {
            const QString& piece = pieces[i];
            int end = -1;
            for (const char* e : package) {
                const QString ext = QLatin1Char('.') + QString::fromLatin1(e);
                const int at = piece.lastIndexOf(ext);
                if (at >= 0)
                    end = std::max(end, at + ext.size());
            }
            if (end < 0)
                continue;
            const QString candidate = piece.left(end);
            if (candidate.startsWith(QLatin1String("V17")) || candidate.startsWith(QLatin1String("v17"))) {
                group.names << candidate;
                group.urls << url + candidate;
            }
        }
        if (!group.names.isEmpty()) {
            if (column < 0) {
                // Packages below no category form an untitled column.
                categories << QString();
                packages << stu_packageInfos();
                column = categories.size() - 1;
            }
            packages[column].names += group.names;
            packages[column].urls += group.urls;
            return;
        }

        // Folders: a piece that starts with a space follows a folder's name.
        for (int i = 1; i + 1 < pieces.size(); ++i) {
            if (!pieces[i].startsWith(QLatin1Char(' ')))
                continue;
            const QString name = pieces[i - 1];
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            if (!name.contains(QLatin1Char('V'))) {
                // A category: its own column, an empty one when nothing lies below it.
                categories << name;
                packages << stu_packageInfos();
                readListing(url + name + QLatin1Char('/'), categories.size() - 1, depth + 1);
            } else if (name == QLatin1String("V17")) {
                readListing(url + QStringLiteral("V17/"), column, depth + 1);
                // Packages of the root's own "V17" folder made an untitled column.
                if (column < 0 && !categories.isEmpty() && categories.last().isEmpty())
                    column = categories.size() - 1;
            }
        }
    }
}
