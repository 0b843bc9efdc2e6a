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
// The disk full of NG pictures (box and record), OK pictures written again
// (record).
constexpr int kKeepsNgText = 1885;
constexpr int kTakesOkAgainText = 1886;

} // namespace

MirrorNotice::MirrorNotice(Copy2MoveDisk* mirror, QWidget* window, Record record)
    : QObject(window), window_(window), record_(std::move(record))
{
    // Queued: the mirror emits from its copy loop's thread.
    connect(mirror, &Copy2MoveDisk::mirrorCannotWrite, this, [this](int cause, const QString&) { cannotWrite(cause); },
            Qt::QueuedConnection);
    connect(mirror, &Copy2MoveDisk::mirrorWritesAgain, this, &MirrorNotice::writesAgain, Qt::QueuedConnection);
    connect(mirror, &Copy2MoveDisk::mirrorFoundLink, this, &MirrorNotice::foundLink, Qt::QueuedConnection);
    connect(mirror, &Copy2MoveDisk::mirrorKeepsNg, this, &MirrorNotice::keepsNg, Qt::QueuedConnection);
    connect(mirror, &Copy2MoveDisk::mirrorTakesOkAgain, this, &MirrorNotice::takesOkAgain, Qt::QueuedConnection);
}

QString MirrorNotice::keepsNgText()
{
    return LanText(kKeepsNgText);
}

QString MirrorNotice::takesOkAgainText()
{
    return LanText(kTakesOkAgainText);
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

void MirrorNotice::keepsNg()
{
    if (!keepsNgBox_)
        keepsNgBox_ = new WarnBox(window_);
    keepsNgBox_->setText(keepsNgText());
    keepsNgBox_->show();
    keepsNgBox_->raise();
    if (record_)
        record_(keepsNgBox_->text(), QStringLiteral("info"));
}

void MirrorNotice::takesOkAgain()
{
    if (keepsNgBox_)
        keepsNgBox_->hide();
    if (record_)
        record_(takesOkAgainText(), QStringLiteral("info"));
}
