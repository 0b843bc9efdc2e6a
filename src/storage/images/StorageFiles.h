#pragma once
// File helpers shared by the result-image writer, the USB mirror and the
// disk watcher: JPEG files written under a temporary name, the mount table,
// shell words and rate-limited warnings.

#include <QHash>
#include <QString>
#include <QVector>

class QImage;

namespace storage {

// Encodes image as JPEG at quality 75 and writes it to path: first under
// path + ".part" (a name no "*.jpg" listing matches), then renamed, so no
// reader ever sees a truncated picture. With syncToDisk the data is flushed
// to the device before the rename (removable disks). On failure the
// temporary file is removed, the error text goes to *error and path is left
// as it was.
bool writeJpegFile(const QString& path, const QImage& image, bool syncToDisk, QString* error = nullptr);
// The same for JPEG bytes already encoded; *error names the step that
// failed and its reason, *code the errno of that step (ENOSPC for a write
// the device took nothing of, EINVAL for no data).
bool writePictureFile(const QString& path, const QByteArray& data, bool syncToDisk, QString* error = nullptr,
                      int* code = nullptr);

// The JPEG bytes of image at quality 75 (empty on failure).
QByteArray encodeJpeg(const QImage& image);

// One line of a mounts file (/proc/mounts layout), octal escapes such as
// "\040" decoded.
struct MountEntry {
    QString device;
    QString mountPoint;
    QString fsType;
};

// The entries of a mounts file; ok (when given) false when it cannot be read.
QVector<MountEntry> readMounts(const QString& file, bool* ok = nullptr);

// text unchanged when it is a plain path-like word, else shell-quoted.
QString shellWord(const QString& text);

// Logs a warning at most once a minute per key.
class WarnLimiter {
public:
    explicit WarnLimiter(qint64 intervalMs = 60000) : intervalMs_(intervalMs) {}
    // True when a warning for key is due now (and notes it).
    bool due(const QString& key);

private:
    qint64 intervalMs_;
    QHash<QString, qint64> last_;
};

} // namespace storage

class QThreadPool;

namespace storage {

// The pool that runs the storage loops (disk watcher, USB mirror): each loop
// keeps its worker for as long as it runs, so they stay off the global pool
// the rest of the program shares.
QThreadPool* workerPool();

// The disk a partition node belongs to: /dev/sda2 -> /dev/sda,
// /dev/nvme0n1p2 -> /dev/nvme0n1.
QString diskOfPartition(const QString& node);

} // namespace storage
