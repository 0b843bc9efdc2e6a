#include "settings/subscreens/HelpWidget.h"

#include "app/window/AppGlobals.h"
#include "lang/LanguageTable.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

HelpWidget::HelpWidget(QWidget* parent)
    : QWidget(parent)
{
    setGeometry(0, 0, gShowW, gShowH);
    auto button = [this](int entry, int x, const char* slot) {
        auto* b = new ColorButton(LanText(entry), this, 3);
        b->setGeometry(x, 5, 150, 60);
        connect(b, SIGNAL(clicked()), this, slot);
        return b;
    };
    alarmButton = button(146, 1300, SLOT(SlotAlarm()));
    lastButton = button(339, 1455, SLOT(SlotLast()));
    nextButton = button(340, 1610, SLOT(SlotNext()));
    returnButton = button(58, 1765, SLOT(SlotReturn()));

    const QString folder = folderFor(gLan);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable,
                                                     QDir::Name);
    // Only the headers are read here: a page's picture costs memory while
    // it is shown.
    for (const QString& file : files) {
        if (files_.size() >= kMaxPages)
            break;
        QImageReader reader(folder + file);
        if (reader.canRead() && reader.size().isValid())
            files_.append(folder + file);
    }
}

QString HelpWidget::folderFor(int language)
{
    switch (language) {
    case 0:
        return QStringLiteral("./help/");
    case 2:
    case 3: {
        const QString own = language == 2 ? QStringLiteral("./help-tw/") : QStringLiteral("./help-ja/");
        if (!QDir(own).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable).isEmpty())
            return own;
        return QStringLiteral("./help-en/");
    }
    default:
        return QStringLiteral("./help-en/");
    }
}

QPixmap HelpWidget::page(int k)
{
    if (k < 0 || k >= files_.size())
        return QPixmap();
    if (k != loadedIndex_) {
        loaded_ = QPixmap();
        loaded_.load(files_.at(k));
        loadedIndex_ = k;
    }
    return loaded_;
}

void HelpWidget::hideEvent(QHideEvent* event)
{
    loaded_ = QPixmap();
    loadedIndex_ = -1;
    QWidget::hideEvent(event);
}

void HelpWidget::SlotReturn() { hide(); }

void HelpWidget::SlotNext()
{
    if (files_.isEmpty())
        return;
    gHelpC = (std::clamp(gHelpC, 0, pageCount() - 1) + 1) % pageCount();
    update();
}

void HelpWidget::SlotLast()
{
    if (files_.isEmpty())
        return;
    gHelpC = std::clamp(gHelpC, 0, pageCount() - 1) - 1;
    if (gHelpC < 0)
        gHelpC = pageCount() - 1;
    update();
}

void HelpWidget::SlotAlarm()
{
    if (files_.isEmpty())
        return;
    // With fewer pages than the alarm page, the last one stands in for it.
    gHelpC = pageCount() > kAlarmPage ? kAlarmPage : pageCount() - 1;
    update();
}

void HelpWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!files_.isEmpty()) {
        // The region editor may have asked for a page that is not there.
        gHelpC = std::clamp(gHelpC, 0, pageCount() - 1);
        p.drawPixmap(0, 0, page(gHelpC));
    }
    p.fillRect(QRect(QPoint(1290, 0), QPoint(1919, 69)), Qt::gray);
    QWidget::paintEvent(event);
}
