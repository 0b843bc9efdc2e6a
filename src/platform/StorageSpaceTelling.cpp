// The telling of the disk watch: the names of writers and subjects, and the
// way DiskTelling's news leave it (the log, the outbox, sigNews in this
// object's thread, the timer of what is due).

#include "platform/StorageSpace.h"
#include "platform/StorageSpaceInternal.h"

#include <QDir>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace platform {

using storagespace::gStateLock;
using storagespace::isBookkeeping;
using storagespace::kPictureWriter;
using storagespace::sinceStart;

namespace {

// News kept while nothing receives them (the main window is not made yet).
constexpr int kOutboxMax = 256;

QString logLine(const DiskNews& n)
{
    const QString names = n.names.join(QStringLiteral(", "));
    switch (n.kind) {
    case DiskNews::Kind::WriteFaults:
        return QStringLiteral("storage: write errors: not being stored: %1").arg(names);
    case DiskNews::Kind::FaultsLeft:
        return QStringLiteral("storage: write errors: still not being stored: %1").arg(names);
    case DiskNews::Kind::Repeats:
        return QStringLiteral("storage: writes of %1 failed again %2 %3 since they were last told")
            .arg(names)
            .arg(n.count)
            .arg(n.count == 1 ? QStringLiteral("time") : QStringLiteral("times"));
    case DiskNews::Kind::WritesBack:
        return QStringLiteral("storage: the writers' write errors are over");
    case DiskNews::Kind::HeldWritten:
        return QStringLiteral("storage: the writers' write errors are over, held in memory and written: %1").arg(names);
    case DiskNews::Kind::FullAgain:
        return QStringLiteral("storage: the disk was full again %1 %2 since that was last told")
            .arg(n.count)
            .arg(n.count == 1 ? QStringLiteral("time") : QStringLiteral("times"));
    default:
        return QString(); // the state's own lines tell the rest
    }
}

} // namespace

bool StorageSpace::endsByItsOwnWrite(const QString& what)
{
    return askedAgain(what) || what == QLatin1String("config.json") || what.startsWith(kPictureWriter);
}

bool StorageSpace::askedAgain(const QString& what)
{
    return isBookkeeping(what) || what == QLatin1String("subscriber.ini") || what == QLatin1String("PARAM.db.good");
}

QString StorageSpace::pictureWriter(int camera, const QString& folder)
{
    const QStringList parts = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString tail = parts.mid(qMax(0, parts.size() - 2)).join(QLatin1Char('/'));
    return QStringLiteral("%1 camera%2/%3").arg(kPictureWriter).arg(camera).arg(tail);
}

QString StorageSpace::subjectOf(const QString& what)
{
    const int slash = what.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return what;
    // A picture folder's fault is about what it holds: the NG or the OK
    // pictures of its camera.
    const QString kind = what.section(QLatin1Char('/'), -1);
    if (what.startsWith(kPictureWriter) && (kind == QLatin1String("NG") || kind == QLatin1String("OK")))
        return what.left(slash) + QLatin1Char('/') + kind;
    return what.left(slash);
}

int StorageSpace::pictureCamera(const QString& subject)
{
    const QString prefix = kPictureWriter + QStringLiteral(" camera");
    if (!subject.startsWith(prefix))
        return 0;
    bool ok = false;
    const int camera = subject.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toInt(&ok);
    return ok && camera > 0 ? camera : 0;
}

int StorageSpace::pictureKind(const QString& subject)
{
    if (pictureCamera(subject) == 0)
        return -1;
    const QString kind = subject.section(QLatin1Char('/'), 1);
    return kind == QLatin1String("NG") ? 0 : kind == QLatin1String("OK") ? 1 : -1;
}

// Under the state lock.
QVector<DiskNews> StorageSpace::takeNewsLocked(bool* post)
{
    const QVector<DiskNews> news = telling_.take();
    outbox_ += news;
    if (outbox_.size() > kOutboxMax)
        outbox_.erase(outbox_.begin(), outbox_.begin() + (outbox_.size() - kOutboxMax));
    const qint64 due = telling_.nextDueMs();
    *post = !news.isEmpty() || due != armedDueMs_;
    return news;
}

void StorageSpace::newsTaken(const QVector<DiskNews>& news, bool post)
{
    for (const DiskNews& n : news) {
        const QString line = logLine(n);
        if (line.isEmpty())
            continue;
        if (n.kind == DiskNews::Kind::WriteFaults || n.kind == DiskNews::Kind::Repeats
            || n.kind == DiskNews::Kind::FullAgain)
            qWarning().noquote() << line;
        else
            qInfo().noquote() << line;
    }
    if (post && !deliveryPosted_.exchange(true))
        QMetaObject::invokeMethod(this, [this] { deliverNews(); }, Qt::QueuedConnection);
}

void StorageSpace::deliverNews()
{
    deliveryPosted_ = false;
    QVector<DiskNews> news;
    qint64 due;
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&StorageSpace::sigNews));
    {
        QMutexLocker lock(&gStateLock);
        if (listened)
            news.swap(outbox_);
        due = telling_.nextDueMs();
        armedDueMs_ = due;
    }
    if (QThread::currentThread() == thread()) {
        if (!tellTimer_) {
            tellTimer_ = new QTimer(this);
            tellTimer_->setSingleShot(true);
            connect(tellTimer_, &QTimer::timeout, this, &StorageSpace::pollTelling);
        }
        if (due < 0)
            tellTimer_->stop();
        else
            tellTimer_->start(int(qBound<qint64>(0, due - sinceStart(), 24 * 3600 * 1000)));
    }
    for (const DiskNews& n : news)
        emit sigNews(n);
}

void StorageSpace::pollTelling()
{
    QVector<DiskNews> news;
    bool post = false;
    {
        QMutexLocker lock(&gStateLock);
        telling_.poll(sinceStart());
        news = takeNewsLocked(&post);
    }
    newsTaken(news, false);
    deliverNews();
}

} // namespace platform
