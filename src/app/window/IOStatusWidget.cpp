#include "app/window/IOStatusWidget.h"

#include "app/io/ControlPort.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "params/WizardPara.h"
#include "Static/geometry.h"
#include "toolkit/FitText.h"

#include <QDateTime>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <algorithm>

IOStatusWidget::IOStatusWidget(ZaZoDadada* parent)
    : QWidget(parent)
    , window_(parent)
{
    setGeometry(0, gShowH - kHeight, gShowW, kHeight);
}

IOStatusWidget::Layout IOStatusWidget::layout(const WizardPara& para, int screenWidth, int language,
                                              bool loginShown)
{
    Layout out;
    const int H = kHeight;
    const bool multi = para.sysFun == SysFunMultiDetect;
    const int inIconY = multi ? H - 170 : H - 85;
    const int inNameY = multi ? H - 110 : H - 23;
    const bool outRow = multi && screenWidth > 1024;
    const int outIconY = outRow ? H - 85 : inIconY;
    const int outNameY = outRow ? H - 26 : inNameY;
    const int outNameBase = multi ? 9 : 4;

    bool shown[10] = {};
    if (multi) {
        shown[1] = true;
        for (int d = 0; d < 8; ++d) {
            const int in = para.trigInLine[d];
            if (in >= 0 && in <= 9)
                shown[in] = true;
        }
        const int row = para.rowTrigger[0];
        if (row >= 0 && row < 8) {
            const int in = TriginNo[row] - 1;
            if (in >= 0 && in <= 9)
                shown[in] = true;
        }
    } else {
        for (int i = 0; i < 4; ++i)
            shown[i] = true;
    }

    auto add = [&out](bool input, int ch, int x, int iconY, int nameY, const QString& name) {
        Icon icon;
        icon.input = input;
        icon.channel = ch;
        icon.x = x;
        icon.iconY = iconY;
        icon.nameY = nameY;
        icon.name = name;
        out.icons.push_back(icon);
    };
    auto ioName = [](int index) { return index >= 0 && index < kIONameCount ? gaName[index] : QString(); };

    int pos = 7;
    if (shown[0])
        add(true, 0, 7, inIconY, inNameY, ioName(0));
    const int lastInput = multi ? 8 : 3;
    for (int k = 1; k <= lastInput; ++k) {
        if (!shown[k] || (k >= 4 && para.ioRowCount < k))
            continue;
        pos += 75;
        add(true, k, pos, inIconY, inNameY, ioName(k));
    }

    int x = outRow ? 7 : pos + 90;
    int lastChannel = -1;
    const int lastOutput = multi ? 8 : 3;
    for (int k = 0; k <= lastOutput; ++k) {
        if (k >= 4 && para.ioRowCount < k)
            continue;
        if (lastChannel >= 0)
            x += 75;
        add(false, k, x, outIconY, outNameY, ioName(outNameBase + k));
        lastChannel = k;
    }
    if (para.ngThimblePulse) {
        for (int n = 1; n <= 4; ++n) {
            x += 75;
            add(false, lastChannel + n, x, outIconY, outNameY, QStringLiteral(" N %1 ").arg(n));
        }
    }

    out.textX = x;
    out.textY = outNameY;
    out.groupX = x + (loginShown ? 150 + 20 * language : 0) + 150;
    return out;
}

QString IOStatusWidget::clockText(const QString& dateTime, int cycleTenths)
{
    return LanText(110).arg(dateTime).arg(cycleTenths / 10.0, 4, 'f', 1);
}

bool IOStatusWidget::lampLit(bool input, int channel)
{
    if (!gpControlIO)
        return false;
    if (input)
        return !gpControlIO->boardLost() && gpControlIO->IOState(0, channel) != 0;
    return gpControlIO->shownOn(channel);
}

IOStatusWidget::Frame IOStatusWidget::outputFrame(int channel)
{
    if (!gpControlIO || channel < 0 || channel >= kIOOutCount)
        return Frame::None;
    if (gpControlIO->shownOut() < 0)
        return Frame::Unknown;
    if (gpControlIO->shownDiffers(channel))
        return Frame::Differs;
    // A refusing output whose level happens to agree (the wanted level came
    // round to the one it keeps): nothing shows that it would follow.
    return gpControlIO->refuses(channel) ? Frame::Unknown : Frame::None;
}

void IOStatusWidget::paintEvent(QPaintEvent*)
{
    if (!gpWPara)
        return;
    const WizardPara& para = *gpWPara;
    QPainter p(this);
    const bool loginShown = para.isPswUsed != 0;
    const Layout lay = layout(para, gShowW, gLan, loginShown);

    QFont nameFont(QStringLiteral("wqy-microhei"));
    nameFont.setPixelSize(16);
    for (const Icon& icon : lay.icons) {
        const QPixmap* pix = gpPixmapOUT[lampLit(icon.input, icon.channel) ? 1 : 0];
        if (pix && !pix->isNull())
            p.drawPixmap(QRect(icon.x, icon.iconY, 70, 80), *pix);
        // Around the lamp, above its name.
        const Frame frame = icon.input ? Frame::None : outputFrame(icon.channel);
        if (frame != Frame::None) {
            p.save();
            p.setPen(QPen(QColor(255, 40, 40), 4, frame == Frame::Differs ? Qt::SolidLine : Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(icon.x + 2, icon.iconY + 2, 66, icon.nameY - icon.iconY - 4));
            p.restore();
        }
        p.setFont(toolkit::fittedFont(nameFont, icon.name, 70, 10));
        p.setPen(QColor(0, 255, 255));
        p.drawText(QRect(icon.x, icon.nameY, 70, 18), Qt::AlignCenter, icon.name);
    }

    QFont big(QStringLiteral("wqy-microhei"));
    big.setPixelSize(35);
    p.setFont(big);
    if (loginShown) {
        const int level = window_ ? window_->loginLevel : 0;
        p.setPen(level == 0 ? Qt::red : Qt::green);
        p.drawText(QPoint(lay.textX + 150, lay.textY), LanText(level == 0 ? 156 : 308));
    }

    const QStringList groups = WizardPara::groupList();
    if (para.groupIndex >= 0 && para.groupIndex < groups.size()
        && groups.at(para.groupIndex) != QLatin1String("default")) {
        p.setPen(QColor(QStringLiteral("#ff9900")));
        p.drawText(QPoint(lay.groupX, 155), LanText(557) + groups.at(para.groupIndex));
    }

    const auto& diskPath = services::hooks().diskTargetPath;
    if (diskPath && !diskPath().isEmpty())
        p.drawPixmap(QRect(1080, 120, 50, 50), QPixmap(QStringLiteral("./images/disk.png")));

    // The clock and the cycle time end before the right-hand column (the
    // region editor's panel, the version and mode labels): a long cycle or a
    // longer language gets a smaller font, on the same baseline.
    p.setPen(Qt::green);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    const QString clock = clockText(now, window_ ? window_->cycleTime : 0);
    p.setFont(toolkit::fittedFont(big, clock, std::max(kClockMinRoom, width() - kRightColumn - kClockX), 20));
    p.drawText(QPoint(kClockX, 155), clock);
}

void IOStatusWidget::mousePressEvent(QMouseEvent* event)
{
    if (window_)
        window_->setLoginLevel(0);
    update();
    event->accept();
}
