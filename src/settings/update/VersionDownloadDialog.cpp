#include "settings/update/VersionDownloadDialog.h"

#include "settings/update/PackageFiles.h"
#include "settings/update/v_SelectBox.h"

#include "app/window/AppGlobals.h"
#include "lang/LanguageTable.h"
#include "platform/InstallRoot.h"
#include "toolkit/ColorButton.h"
#include "toolkit/DialogFrame.h"
#include "toolkit/FitText.h"
#include "toolkit/ToolkitGlobals.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QTemporaryFile>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unistd.h>

namespace {

constexpr int kPageSize = 7;
constexpr int kMinNamePx = 16; // smallest font of a package name
constexpr int kMinTitlePx = 18; // smallest font of a category title
constexpr int kDownloadWaitMs = 30000;

// Text table entries of the dialog.
constexpr int kExit = 348;
constexpr int kPreviousPage = 1460;
constexpr int kNextPage = 1461;
constexpr int kAskDownload = 1745; // names the package
constexpr int kDownloading = 1463;
constexpr int kDownloaded = 1464;
constexpr int kDownloadFailed = 1465;

QFont titleFont()
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(32);
    return font;
}

// Receives a package into an open file, never whole in memory. True when
// the reply finished without error within the wait, every byte was written
// and, when the server gave a length, exactly that many bytes came.
bool receive(const QString& url, QFile& file)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = update::get(manager, url);
    qint64 written = 0;
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const QByteArray chunk = reply->readAll();
        if (writeFailed)
            return;
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        written += chunk.size();
    });
    if (!update::waitFinished(reply, kDownloadWaitMs)) {
        delete reply;
        return false;
    }
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!writeFailed && !rest.isEmpty()) {
        writeFailed = file.write(rest) != rest.size();
        written += rest.size();
    }
    const bool ok = reply->error() == QNetworkReply::NoError;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!ok)
        qInfo() << "update download failed:" << reply->errorString();
    delete reply;
    if (!ok || writeFailed)
        return false;
    if (length.isValid() && length.toLongLong() != written) {
        qInfo() << "update download incomplete:" << written << "of" << length.toLongLong() << "bytes";
        return false;
    }
    return file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent) : QDialog(parent)
{
    networkOk = true;
    currentUrl = rootUrl();
    if (currentUrl.isEmpty())
        networkOk = false; // no server address: nothing to ask
    else
        readListing(currentUrl, -1, 0); // by value: currentUrl changes while listings are read

    if (gShowW >= 1025)
        setGeometry(gShowW / 2 - 640, gShowH / 2 - 480, 1280, 960);
    else
        setGeometry(gShowW / 2 - 350, gShowH / 2 - 250, 700, 500);
    const int W = width();
    const int H = height();

    exitButton = new ColorButton(LanText(kExit), this, 3);
    buildColumns();

    lastPageGroup = new QButtonGroup(this);
    nextPageGroup = new QButtonGroup(this);
    for (int b = 0; b < categories.size(); ++b) {
        auto* last = new ColorButton(LanText(kPreviousPage), this, 3);
        auto* next = new ColorButton(LanText(kNextPage), this, 3);
        last->setStyleSheet(last->styleSheet() + QStringLiteral("background:transprent;"));
        next->setStyleSheet(next->styleSheet() + QStringLiteral("background:transprent;"));
        last->setGeometry(W / 12 + (W / 3) * b - 50, H - 100, 100, 50);
        next->setGeometry(W / 4 + (W / 3) * b - 50, H - 100, 100, 50);
        lastPageGroup->addButton(last, b);
        nextPageGroup->addButton(next, b);
    }
    connect(lastPageGroup, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToLastPage);
    connect(nextPageGroup, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToNextPage);

    exitButton->setGeometry(W - 155, 5, 150, 50);
    connect(exitButton, &QPushButton::clicked, this, &VersionDownloadDialog::acceptDialog);

    const int boxX = W / 2 - 375;
    const int boxY = H / 2 - 185;
    questionBox_ = new v_SelectBox(boxX, boxY, this, 2);
    progressBox_ = new v_SelectBox(boxX, boxY, this, 0);
    resultBox_ = new v_SelectBox(boxX, boxY, this, 1);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    CComp_DialogFrame::setDefaultWgt(this, QString());
}

VersionDownloadDialog::~VersionDownloadDialog() = default;

void VersionDownloadDialog::buildColumns()
{
    titles = categories;
    for (int b = 0; b < packages.size(); ++b) {
        auto* group = new QButtonGroup(this);
        const QStringList& names = packages[b].names;
        for (int k = 0; k < names.size(); ++k) {
            auto* button = new ColorButton(names[k], this, 3);
            button->setProperty(kPackageName, names[k]);
            group->addButton(button, k);
            button->hide();
            const QString name = names[k];
            connect(button, &QPushButton::clicked, this, [this, name] { startDownload(name); });
        }
        packageGroups << group;
        pageCounts << static_cast<int>(std::ceil(names.size() / double(kPageSize)));
        currentPages << 0;
        show(b);
    }
}

namespace {

const QChar kEllipsis(0x2026);

int commonPrefix(const QString& a, const QString& b)
{
    int n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// Common end of a and b that does not reach into their common front.
int commonSuffix(const QString& a, const QString& b, int front)
{
    int n = 0;
    while (n < a.size() - front && n < b.size() - front && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

// The kept characters of `name`, an ellipsis for each run of left-out ones.
QString keptText(const QString& name, const QVector<bool>& keep)
{
    QString text;
    bool gap = false;
    for (int i = 0; i < name.size(); ++i) {
        if (keep[i]) {
            text += name[i];
            gap = false;
        } else if (!gap) {
            text += kEllipsis;
            gap = true;
        }
    }
    return text;
}

// `name` shortened to what fits, keeping where it differs from `others`:
// the part from the first character at which it leaves any of them to the
// end of the last difference, its version in front and its last extension.
// Kept first: that part from its start on, then what comes just before it,
// more of the front, more of the end. `whole` tells whether all of the
// differing part is kept.
QString keepDifference(const QString& name, const QStringList& others,
                       const std::function<bool(const QString&)>& fits, bool* whole)
{
    const int size = name.size();
    int from = size;
    int to = 0;
    QVector<bool> keep(size, false);
    for (const QString& other : others) {
        const int at = commonPrefix(name, other);
        from = std::min(from, at);
        to = std::max({to, std::min(at + 1, size), size - commonSuffix(name, other, at)});
        if (at < size)
            keep[at] = true; // the first character that tells the two apart
    }
    from = std::min(from, size);
    to = std::max(to, from);
    for (int i = 0; i < std::min(3, from); ++i)
        keep[i] = true;
    const int extension = name.lastIndexOf(QLatin1Char('.'));
    for (int i = extension < 0 ? size : extension; i < size; ++i)
        keep[i] = true;

    // The next character of each kind, most wanted first; the first that
    // still fits is kept and the search starts again.
    auto candidates = [&] {
        QVector<int> wanted;
        for (int i = from; i < to; ++i)
            if (!keep[i]) {
                wanted << i;
                break;
            }
        int left = from - 1;
        while (left >= 0 && keep[left])
            --left;
        if (left >= 0)
            wanted << left;
        for (int i = 0; i < from; ++i)
            if (!keep[i]) {
                wanted << i;
                break;
            }
        for (int i = size - 1; i >= to; --i)
            if (!keep[i]) {
                wanted << i;
                break;
            }
        return wanted;
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (int i : candidates()) {
            keep[i] = true;
            if (fits(keptText(name, keep))) {
                grew = true;
                break;
            }
            keep[i] = false;
        }
    }
    if (whole)
        for (int i = from; i < to; ++i)
            *whole = *whole && keep[i];
    return keptText(name, keep);
}

} // namespace

QStringList VersionDownloadDialog::shownPackageNames(const QStringList& names, const QFontMetrics& metrics,
                                                    int room, bool* whole)
{
    const auto fits = [&metrics, room](const QString& text) { return metrics.horizontalAdvance(text) <= room; };
    if (whole)
        *whole = true;
    QStringList shown;
    for (const QString& name : names)
        shown << (fits(name) ? name : metrics.elidedText(name, Qt::ElideMiddle, room));
    // Names that read the same once shortened keep where they differ from
    // the names they are mistaken for, again while any still read the same.
    for (int pass = 0; pass < 3; ++pass) {
        const QStringList before = shown;
        bool changed = false;
        for (int i = 0; i < names.size(); ++i) {
            QStringList others;
            for (int j = 0; j < names.size(); ++j)
                if (j != i && names[j] != names[i] && before[j] == before[i])
                    others << names[j];
            if (others.isEmpty())
                continue;
            shown[i] = keepDifference(names[i], others, fits, whole);
            changed = true;
        }
        if (!changed)
            break;
    }
    return shown;
}

void VersionDownloadDialog::acceptDialog() { accept(); }

void VersionDownloadDialog::show(int column)
{
    if (column < 0 || column >= packageGroups.size())
        return;
    const int W = width();
    const QList<QAbstractButton*> buttons = packageGroups[column]->buttons();
    const int first = kPageSize * currentPages[column];
    QList<QAbstractButton*> page;
    QStringList names;
    for (int k = 0; k < kPageSize && first + k < buttons.size(); ++k) {
        QAbstractButton* button = packageGroups[column]->button(first + k);
        button->setGeometry(W / 6 - 100 + (W / 3) * column, 180 + 80 * k, 200, 50);
        button->ensurePolished();
        page << button;
        names << button->property(kPackageName).toString();
    }
    if (page.isEmpty())
        return;
    // The style's size, made smaller (down to kMinNamePx) while a name
    // shortened to keep it apart from the others does not fit or does not
    // show all of where it differs.
    const int room = page.first()->width() - 12;
    QFont font = page.first()->font();
    int px = ColorButton::fontSizeFor(3, gLan);
    QStringList shown;
    for (;; --px) {
        font.setPixelSize(px);
        const QFontMetrics metrics(font);
        bool whole = true;
        shown = shownPackageNames(names, metrics, room, &whole);
        if (px <= kMinNamePx
            || (whole && std::all_of(shown.begin(), shown.end(),
                                     [&](const QString& t) { return metrics.horizontalAdvance(t) <= room; })))
            break;
    }
    for (int k = 0; k < page.size(); ++k) {
        if (page[k]->property("namePx").toInt() != px) {
            page[k]->setProperty("namePx", px);
            page[k]->setStyleSheet(ColorButton::styleSheetFor(px));
        }
        page[k]->setText(shown[k]);
        page[k]->show();
    }
}

void VersionDownloadDialog::vhide(int column)
{
    if (column < 0 || column >= packageGroups.size())
        return;
    const int count = packageGroups[column]->buttons().size();
    const int first = kPageSize * currentPages[column];
    for (int k = 0; k < kPageSize && first + k < count; ++k)
        packageGroups[column]->button(first + k)->hide();
}

void VersionDownloadDialog::slotToLastPage(int column)
{
    if (column < 0 || column >= packageGroups.size() || pageCounts[column] == 0)
        return;
    vhide(column);
    if (currentPages[column] != 0)
        --currentPages[column];
    show(column);
}

void VersionDownloadDialog::slotToNextPage(int column)
{
    if (column < 0 || column >= packageGroups.size() || pageCounts[column] == 0)
        return;
    vhide(column);
    if (currentPages[column] + 1 != pageCounts[column])
        ++currentPages[column];
    show(column);
}

void VersionDownloadDialog::setEnable(bool on)
{
    for (QButtonGroup* group : packageGroups)
        for (QAbstractButton* button : group->buttons())
            button->setEnabled(on);
}

void VersionDownloadDialog::startDownload(const QString& name)
{
    exitButton->setEnabled(false);
    setEnable(false);
    questionBox_->setText(LanText(kAskDownload).arg(name));
    if (questionBox_->exec() != QDialog::Accepted) {
        setEnable(true);
        exitButton->setEnabled(true);
        return;
    }
    progressBox_->setText(LanText(kDownloading));
    progressBox_->show();
    const bool ok = downloadPackage(name);
    progressBox_->hide();
    resultBox_->setText(LanText(ok ? kDownloaded : kDownloadFailed));
    resultBox_->exec();
    // However the box was closed, the operator can go on.
    setEnable(true);
    exitButton->setEnabled(true);
}

bool VersionDownloadDialog::downloadPackage(const QString& name)
{
    QString url;
    for (const stu_packageInfos& group : packages) {
        const int at = group.names.indexOf(name);
        if (at >= 0) {
            url = group.urls.value(at);
            break;
        }
    }
    const QString suffix = update::packageSuffix(name);
    if (url.isEmpty() || suffix.isEmpty())
        return false;

    // The package is received beside the installation folder, so neither
    // the backup nor the unpack step at the next start sees a partial file.
    const QString installation = platform::installRoot();
    const QString parent = QFileInfo(installation).absolutePath();
    QTemporaryFile received(parent + QStringLiteral("/.newupdate-XXXXXX"));
    if (!received.open()) {
        qInfo() << "path error" << parent;
        return false;
    }
    if (!receive(url, received) || !update::archiveReadable(received.fileName(), suffix))
        return false;
    received.close();

    const update::BackupPlan backup = update::backupPlan(installation, QDateTime::currentDateTime());
    if (!update::runBackup(backup))
        return false;
    const QString target = update::packageTarget(installation, suffix);
    if (!update::placePackage(received.fileName(), target)) {
        qInfo() << "path error" << target;
        QFile::remove(backup.archive);
        return false;
    }
    received.setAutoRemove(false);
    update::removePackagesExcept(installation, target);
    update::removeBackupsExcept(parent, backup.archive);
    return true;
}

void VersionDownloadDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int W = width();
    const int H = height();
    if (gpPixmapBG)
        painter.drawPixmap(rect(), *gpPixmapBG);
    if (gpPixmapTitle)
        painter.drawPixmap(QRect(0, 0, W, 60), *gpPixmapTitle);
    painter.setFont(titleFont());
    painter.setPen(QColor(0, 255, 255));
    painter.drawText(QRect(0, 0, W, 60), Qt::AlignCenter, LanText(615));
    if (gpPixmapLine) {
        const QPixmap line = gpPixmapLine->transformed(QTransform().rotate(90));
        for (int b = 1; b < categories.size(); ++b)
            painter.drawPixmap(QRect(b * (W / 3), 170, 10, H - 260), line);
    }
    // Each title over its column's whole width, its font made smaller
    // where the name needs it; a name too long even then loses its middle.
    painter.setPen(QColor(255, 255, 0));
    for (int b = 0; b < titles.size(); ++b) {
        const QRect room(b * (W / 3) + 10, 100, W / 3 - 20, 50);
        const QFont font = toolkit::fittedFont(titleFont(), titles[b], room.width(), kMinTitlePx);
        painter.setFont(font);
        painter.drawText(room, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(titles[b], Qt::ElideMiddle, room.width()));
    }
}
