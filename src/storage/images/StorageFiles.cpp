#include "storage/images/StorageFiles.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThreadPool>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace storage {

QByteArray encodeJpeg(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage rgb = image;
    if (rgb.format() != QImage::Format_RGB32 && rgb.format() != QImage::Format_ARGB32)
        rgb = rgb.convertToFormat(QImage::Format_RGB32);
    // Format_RGB32 lies in memory as B, G, R, x bytes: OpenCV's BGRA.
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar*>(rgb.constBits()),
                       size_t(rgb.bytesPerLine()));
    std::vector<uchar> bytes;
    try {
        if (!cv::imencode(".jpg", view, bytes, {cv::IMWRITE_JPEG_QUALITY, 75}))
            return {};
    } catch (const cv::Exception&) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

bool writePictureFile(const QString& path, const QByteArray& data, bool syncToDisk, QString* error, int* code)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".part";
    int fd = -1;
    // errno is taken at the call that failed: anything called after it
    // (close, unlink) may change it.
    const auto fail = [&](const char* step, int number) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(number)));
        if (code)
            *code = number;
        return false;
    };
    if (data.isEmpty())
        return fail("encode", EINVAL);
    // Never through a link left under the temporary name.
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return fail("create", errno);
    for (qint64 done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error: the device is full.
        if (n <= 0)
            return fail("write", n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (syncToDisk && ::fsync(fd) != 0)
        return fail("sync", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail("close", errno);
    if (::rename(temp.constData(), target.constData()) != 0)
        return fail("rename", errno);
    return true;
}

bool writeJpegFile(const QString& path, const QImage& image, bool syncToDisk, QString* error)
{
    const QByteArray data = encodeJpeg(image);
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("JPEG encoding failed");
        return false;
    }
    return writePictureFile(path, data, syncToDisk, error);
}

namespace {

// Undoes the octal escapes of a mounts-file field ("\040" is a space).
QString decodeField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

QVector<MountEntry> readMounts(const QString& file, bool* ok)
{
    QVector<MountEntry> entries;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return entries;
    }
    if (ok)
        *ok = true;
    QByteArray text = f.readAll();
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields.at(0).isEmpty())
            continue;
        entries.append({decodeField(fields.at(0)), decodeField(fields.at(1)),
                        fields.size() > 2 ? QString::fromUtf8(fields.at(2)) : QString()});
    }
    return entries;
}

QString shellWord(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:+@%=,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool WarnLimiter::due(const QString& key)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto it = last_.find(key);
    if (it != last_.end() && now - it.value() < intervalMs_)
        return false;
    last_.insert(key, now);
    return true;
}

QThreadPool* workerPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

QString diskOfPartition(const QString& node)
{
    QString disk = node;
    disk.remove(QRegularExpression(QStringLiteral("\\d+$")));
    if (disk != node && disk.endsWith(QLatin1Char('p')) && disk.size() > 1 && disk.at(disk.size() - 2).isDigit())
        disk.chop(1);
    return disk;
}

} // namespace storage
