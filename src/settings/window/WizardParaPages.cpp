// Showing and hiding the settings window, filling the editors, the pages and
// their switching, the painting, the parameter-group list, the password
// fields and the IO screens.

#include "settings/window/WizardParaWidget.h"

#include "app/window/AppGlobals.h"
#include "app/window/MApplication.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"
#include "toolkit/Keypads.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/ToolkitGlobals.h"
#include "toolkit/FitText.h"

#include <QDialog>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QTableView>

#include <cstring>

namespace {

bool liveMultiDetect()
{
    return gpWPara && gpWPara->sysFun == SysFunMultiDetect;
}

void hideKeypads()
{
    if (gpNumPad)
        gpNumPad->hide();
    if (gpNumCharPad)
        gpNumCharPad->hide();
}

// Sets a combo's index without telling its slots; a value outside its items
// leaves no selection (and accept then keeps the stored value).
void setComboValue(QComboBox* combo, int value)
{
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
}

} // namespace

void WizardParaWidget::showEvent(QShowEvent* event)
{
    WizardParaInit();
    // The main window's help button and mode label lie on the window's edge:
    // away while it is open, back once it closes.
    if (win_) {
        win_->showhideHelp(false);
        win_->showhideVersion(false);
    }
    QWidget::showEvent(event);
}

void WizardParaWidget::hideEvent(QHideEvent* event)
{
    hideKeypads();
    // Hidden by the main window (an alarm, the end of sampling): the edit is
    // abandoned like a NO, and the cameras go back to their live values.
    if (!ownHide_ && gpWPara && gpWParaBak) {
        const WizardPara edited = *gpWParaBak;
        *gpWParaBak = *gpWPara;
        restoreCameras(edited);
        wdrOffPending = false;
    }
    currentPage = 0;
    DoChangePage();
    // Unless the region editor took over the screen (it keeps them hidden).
    if (win_ && !(win_->drawRoiWidget && win_->drawRoiWidget->isVisible())) {
        win_->showhideHelp(true);
        win_->showhideVersion(true);
    }
    QWidget::hideEvent(event);
}

void WizardParaWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

void WizardParaWidget::WizardParaInit()
{
    if (!gpWParaBak || !gpWPara)
        return;
    // 1. All cameras shown: camera 1 goes full screen.
    if (win_) {
        if (win_->showCamera == numCamera) {
            win_->showCamera = 0;
            win_->ChangeCammer();
        }
        editCamera = qBound(0, win_->showCamera, 7);
    }
    showMode = 0;
    showModeButton->setText(LanText(300));

    // 2. Every editor from the edit copy.
    WizardPara& bak = *gpWParaBak;
    for (const Binding& b : bindings_) {
        int& v = b.field(bak);
        if (auto* box = qobject_cast<EditBox*>(b.editor))
            box->setValue(v);
        else if (auto* check = qobject_cast<CheckBox*>(b.editor))
            check->setValue(v);
        else if (auto* combo = qobject_cast<QComboBox*>(b.editor))
            setComboValue(combo, v);
    }
    motionCheck->setValue(bak.motionCorrect + 1);
    for (int i = 0; i < 9; ++i)
        if (contactCombo[i])
            setComboValue(contactCombo[i], bak.outContact[i]);
    setComboValue(languageCombo, gLan);
    if (liveMultiDetect())
        fitTitle(reDetectBox, LanText(511).arg(LanText(476 + qBound(1, bak.detectCount, 8))));
    if (win_)
        testImagesCheck->setValue(win_->saveTestImages ? 1 : 0);
    // The WDR box reports only a change of its state.
    wdrCheck->setValue(bak.isWDR);
    fillCameraEditors();

    // 3. Group and password fields.
    groupNameEdit->clear();
    if (groupCombo->count() > 0)
        groupCombo->setCurrentIndex(0);
    groupNameEdit->clear();
    passwordEdit->clear();
    passwordConfirmEdit->clear();
    const int current = groupCombo->findData(gpWPara->groupIndex);
    if (current >= 0)
        groupCombo->setCurrentIndex(current);

    // 4.
    SlotChangeSysFun(modeCombo->currentIndex());
    DoChangePage();
}

void WizardParaWidget::DoChangePage()
{
    hideKeypads();
    for (QWidget* w : allPageWidgets_)
        w->hide();
    const bool simple = showMode == 1;
    for (ColorButton* b : pageButton)
        b->setVisible(!simple);
    confirmButton->setVisible(!simple);

    const bool factory = showFactoryCheck->value() != 0;
    const int detectCount = gpWParaBak ? gpWParaBak->detectCount : 2;
    switch (currentPage) {
    case 0: {
        for (QWidget* w : systemPage_)
            w->show();
        if (liveMultiDetect()) {
            for (int k = 2; k < 8; ++k)
                if (delayBox[k])
                    delayBox[k]->setVisible(k < detectCount);
        }
        ResetEBoxTrigDelayPos(liveMultiDetect() ? qBound(2, detectCount, 8) : 2);
        const bool unified = showAllParaCheck->value() == 0;
        filterSizeBox->setVisible(unified);
        alarmAreaBox->setVisible(unified);
        break;
    }
    case 1:
        for (QWidget* w : cameraAlways_)
            w->show();
        tuneCameraButton->setVisible(!simple);
        for (QWidget* w : cameraFactory)
            w->setVisible(factory && !simple);
        break;
    case 3: {
        for (QWidget* w : ioAlways)
            w->show();
        for (QWidget* w : ioFactory)
            w->setVisible(factory);
        if (factory) {
            for (int i = 0; i < 9 && contactCombo[i]; ++i) {
                if (i >= 4 && (!checkOutputNum(i) || !liveMultiDetect() || i > detectCount))
                    break;
                contactCombo[i]->show();
            }
        }
        for (CheckBox* c : ioChecks)
            c->show();
        modeCombo->show();
        portCombo->setVisible(factory);
        SlotChangeSysFun(modeCombo->currentIndex());
        break;
    }
    case 4:
        for (QWidget* w : advanced)
            w->show();
        break;
    case 5:
        dayList->show();
        recordTable->show();
        break;
    default:
        break;
    }
    update();
}

void WizardParaWidget::SlotChangeSysFun(int index)
{
    moldSideCombo->hide();
    customIOButton->hide();
    ioNameButton->hide();
    if (currentPage != 3)
        return;
    if (index == 1 || index == 2)
        moldSideCombo->show();
    else if (index == 3) {
        customIOButton->show();
        ioNameButton->show();
    }
}

void WizardParaWidget::ResetEBoxTrigDelayPos(int n)
{
    int b = 105, c = 50, d = 60, e = liveMultiDetect() ? 53 : 60;
    if (gShowW <= 1024) {
        b = 63;
        c = 30;
        d = 35;
        e = 35;
    }
    for (int k = 0; k < 8; ++k)
        if (delayBox[k])
            delayBox[k]->move(30, b + k * e);
    const int y = b + n * e + c;
    reDetectBox->move(30, y);
    filterSizeBox->move(30, y + e + d);
    alarmAreaBox->move(30, y + e + 2 * d);
    colorMinBox->move(30, y + e + 3 * d);
    colorMaxBox->move(30, y + e + 4 * d);
}

void WizardParaWidget::ResetReCheck1Text(const QString& text)
{
    fitTitle(reDetectBox, text);
}

void WizardParaWidget::goToPage(int page, bool restricted)
{
    if (currentPage == page)
        return;
    if (restricted && (!win_ || !win_->CheckRoot()))
        return;
    currentPage = page;
    DoChangePage();
}

void WizardParaWidget::SlotToCommon() { goToPage(0, false); }
void WizardParaWidget::SlotToCamera() { goToPage(1, false); }
void WizardParaWidget::SlotToIO() { goToPage(3, true); }
void WizardParaWidget::SlotToAdvance() { goToPage(4, true); }

void WizardParaWidget::SlotShowIOWidget()
{
    if (!ioWidget) {
        services::notAvailable("IO assignment screen");
        return;
    }
    ioWidget->show();
    ioWidget->raise();
}

void WizardParaWidget::SlotShowCustomIONameWidget()
{
    handOver(win_ ? win_->ioNameWidget : nullptr, "IO naming screen");
}

void WizardParaWidget::SlotTuneCamera()
{
    handOver(win_ ? win_->changeCameraWidget : nullptr, "Camera order screen");
}

void WizardParaWidget::handOver(QWidget* screen, const char* what)
{
    if (!screen) {
        services::notAvailable(what);
        return;
    }
    hideKeepingEdits();
    screen->show();
    screen->raise();
}

void WizardParaWidget::hideKeepingEdits()
{
    ownHide_ = true;
    hide();
    ownHide_ = false;
}

void WizardParaWidget::ParaGroupUpdateList()
{
    const QSignalBlocker block(groupCombo);
    groupCombo->clear();
    const QStringList groups = WizardPara::groupList();
    for (int i = 0; i < groups.size(); ++i)
        if (groups[i] != QLatin1String("default"))
            groupCombo->addItem(groups[i], i);
}

void WizardParaWidget::SlotParaGroupChange(int index)
{
    if (index >= 0)
        groupNameEdit->setText(groupCombo->itemText(index));
}

void WizardParaWidget::ChangePwd()
{
    const QString first = passwordEdit->text();
    const QString second = passwordConfirmEdit->text();
    hideKeypads();
    auto warn = [](int entry) {
        if (gpWarnBox) {
            gpWarnBox->setText(LanText(entry));
            gpWarnBox->exec();
        }
    };
    if (first.isEmpty() || second.isEmpty()) {
        warn(278);
        return;
    }
    if (first != second) {
        warn(280);
        return;
    }
    const QByteArray bytes = first.toLatin1().left(32);
    std::memset(gpWParaBak->password, 0, sizeof gpWParaBak->password);
    std::memcpy(gpWParaBak->password, bytes.constData(), size_t(bytes.size()));
    warn(279);
    passwordEdit->clear();
    passwordConfirmEdit->clear();
}

void WizardParaWidget::paintCaptions(QPainter& p)
{
    const QFont_Pix font(QStringLiteral("wqy-microhei"), 25);
    p.setFont(font);
    p.setPen(Qt::yellow);
    auto caption = [&p, &font](const QRect& r, const QString& text, int align = Qt::AlignLeft | Qt::AlignVCenter) {
        p.setFont(toolkit::fittedFont(font, text, r.width()));
        p.drawText(r, align, text);
        p.setFont(font);
    };
    auto line = [&p](int x, int y, int w) {
        if (gpPixmapLine && !gpPixmapLine->isNull())
            p.drawPixmap(QRect(x, y, w, 3), *gpPixmapLine);
    };
    const int page = currentPage;
    if (page == 0) {
        caption(QRect(30, 55, 500, 45), LanText(219));
        caption(QRect(30, reDetectBox->y() - 45, 600, 45), LanText(222));
        if (filterSizeBox->isVisible())
            caption(QRect(30, filterSizeBox->y() - 50, 880, 45), LanText(333));
        caption(QRect(930, 55, 500, 45), LanText(228));
        line(30, 100, 880);
        line(30, reDetectBox->y() - 3, 880);
        line(930, 100, 680);
    } else if (showMode == 1 || page == 1) {
        caption(QRect(30, 60, 190, 55), LanText(221).arg(editCamera + 1));
        caption(QRect(472, 60, 176, 60), LanText(214), Qt::AlignCenter);
    } else if (page == 3) {
        const int pitch = spareInCombo->height() < 50 ? 48 : 60;
        caption(QRect(480, 310, 280, spareInCombo->height()), LanText(203), Qt::AlignRight | Qt::AlignVCenter);
        caption(QRect(480, 310 + pitch, 280, spareInCombo->height()), LanText(334),
                Qt::AlignRight | Qt::AlignVCenter);
        const int names[4] = {273, 274, 275, 281};
        for (int i = 0; i < 9; ++i) {
            if (!contactCombo[i] || !contactCombo[i]->isVisible())
                continue;
            const QString text = i < 4 ? LanText(names[i]) : LanText(496).arg(i + 1);
            caption(QRect(480, contactCombo[i]->y(), 280, contactCombo[i]->height()), text,
                    Qt::AlignRight | Qt::AlignVCenter);
        }
    } else if (page == 4) {
        caption(QRect(30, 60, 420, 50), LanText(261));
        caption(QRect(930, 60, 400, 50), LanText(225));
        caption(QRect(875, 115, passwordEdit->x() - 880, 50), LanText(226), Qt::AlignRight | Qt::AlignVCenter);
        caption(QRect(passwordEdit->geometry().right() + 2, 115,
                      passwordConfirmEdit->x() - passwordEdit->geometry().right() - 6, 50),
                LanText(227), Qt::AlignRight | Qt::AlignVCenter);
    }
}

void WizardParaWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter p(this);
    if (showMode == 0) {
        if (gpPixmapBG && !gpPixmapBG->isNull())
            p.drawPixmap(rect(), *gpPixmapBG);
        else
            p.fillRect(rect(), QColor(20, 40, 70));
    }
    paintCaptions(p);
    if (showMode != 0)
        return;
    // Title bar: serial text, page title, version.
    const QRect bar(0, 0, width(), 50);
    if (gpPixmapTitle && !gpPixmapTitle->isNull())
        p.drawPixmap(bar, *gpPixmapTitle);
    p.setPen(Qt::yellow);
    p.setFont(QFont_Pix(QStringLiteral("times"), 14));
    p.drawText(QRect(10, 0, 400, 30), Qt::AlignLeft | Qt::AlignVCenter, serialText);
    int title = -1;
    switch (currentPage) {
    case 0: title = 267; break;
    case 1: title = 260; break;
    case 3: title = 259; break;
    case 4: title = 229; break;
    case 5: title = 206; break;
    default: break;
    }
    if (title >= 0) {
        p.setPen(QColor(0, 255, 255));
        p.setFont(QFont_Pix(QStringLiteral("wqy-microhei"), 30));
        p.drawText(bar, Qt::AlignCenter, LanText(title));
    }
    p.setPen(Qt::yellow);
    p.setFont(QFont_Pix(QStringLiteral("wqy-microhei"), 32));
    p.drawText(QRect(width() - 360, 0, 340, 50), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1%2").arg(QStringLiteral("V"), QString::fromLatin1(kMoldVersion)));
}
