#include "storage/images/MirrorNotice.h"

#include "storage/images/Copy2MoveDisk.h"

#include "lang/LanguageTable.h"
#include "toolkit/MessageBoxes.h"

namespace {

// Text-table entries: the box with its cause, the causes, the return.
constexpr int kCannotWriteText = 1740;
constexpr int kCauseTexts[] = {1741, 1742, 1743}; // NoRoom, ReadOnly, WriteError
constexpr int kWritesAgainText = 1744;
constexpr int kFoundLinkText = 1748;

} // namespace

MirrorNotice::MirrorNotice(Copy2MoveDisk* mirror, QWidget* window, Record record)
    : QObject(window), window_(window), record_(std::move(record))
{
    // Queued: the mirror emits from its copy loop's thread.
    connect(mirror, &Copy2MoveDisk::mirrorCannotWrite, this, [this](int cause, const QString&) { cannotWrite(cause); },
            Qt::QueuedConnection);
    connect(mirror, &Copy2MoveDisk::mirrorWritesAgain, this, &MirrorNotice::writesAgain, Qt::QueuedConnection);
    connect(mirror, &Copy2MoveDisk::mirrorFoundLink, this, &MirrorNotice::foundLink, Qt::QueuedConnection);
}

QString MirrorNotice::text(int cause)
{
    const int entry = kCauseTexts[qBound(0, cause, int(Copy2MoveDisk::WriteError))];
    return LanText(kCannotWriteText).arg(LanText(entry));
}

QString MirrorNotice::linkText(const QString& folder)
{
    return LanText(kFoundLinkText).arg(folder);
}

void MirrorNotice::cannotWrite(int cause)
{
    if (!box_)
        box_ = new WarnBox(window_);
    box_->setText(text(cause));
    box_->show();
    box_->raise();
    if (record_)
        record_(box_->text(), QStringLiteral("info"));
}

void MirrorNotice::writesAgain()
{
    if (box_)
        box_->hide();
    if (record_)
        record_(LanText(kWritesAgainText), QStringLiteral("info"));
}

void MirrorNotice::foundLink(const QString& folder)
{
    if (!linkBox_)
        linkBox_ = new WarnBox(window_);
    linkBox_->setText(linkText(folder));
    linkBox_->show();
    linkBox_->raise();
    if (record_)
        record_(linkBox_->text(), QStringLiteral("info"));
}
