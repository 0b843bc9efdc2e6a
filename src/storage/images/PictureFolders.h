#pragma once
// The writer's view of its result folders: the "*.jpg" pictures of each
// folder, newest first, listed once and then kept up to date by the writer's
// own writes and deletions. A folder is listed again when the folder itself
// changed behind the writer's back (its modification time or identity) and
// after every 200 uses, so a folder at its limit of 20000 pictures costs one
// stat per save instead of 20000.

#include <QHash>
#include <QString>

#include <vector>

namespace storage {

class PictureFolders {
public:
    // Deletes pictures so that, with the one about to be written, at most
    // limit remain: the limit - 1 newest stay (equal times: by name). Files
    // not named "*.jpg" are never touched.
    void trim(const QString& folder, int limit);
    // Notes a picture the writer has just written into folder.
    void added(const QString& folder, const QString& fileName);

private:
    struct Picture {
        qint64 mtimeNs;
        QString name;
    };
    struct Index {
        qint64 dirMtimeNs = -1;
        quint64 dirInode = 0;
        int uses = 0;
        std::vector<Picture> pictures; // newest first
    };
    Index& current(const QString& folder);
    static bool statFolder(const QString& folder, qint64* mtimeNs, quint64* inode);
    static void list(const QString& folder, Index& index);
    static void noteFolder(const QString& folder, Index& index);

    QHash<QString, Index> folders_;
};

} // namespace storage
