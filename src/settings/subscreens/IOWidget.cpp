// The multi-detection IO screen: construction, loading, the detection count,
// the exclusion rule, Reset and Confirm.

#include "settings/subscreens/IOWidget.h"

#include "settings/subscreens/ScreenCalls.h"

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditBox.h"
#include "toolkit/ToolkitGlobals.h"

#include <QMetaObject>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

IOWidget::IOWidget(QWidget* parent)
    : QWidget(parent)
    , settingsWindow(parent)
{
    const int w = parent ? parent->width() : gShowW;
    const int h = parent ? parent->height() : gShowH;
    setGeometry(w / 2 - 900, h / 2 - 475, 1800, 950);
    std::fill(std::begin(detectTrigRow), std::end(detectTrigRow), -1);
    std::fill(std::begin(trigRowCutMode), std::end(trigRowCutMode), 0);
    for (int i = 0; i < 8; ++i) {
        inNameIndex[i] = gpWPara ? gpWPara->inNameIndex[i] : 0;
        outNameIndex[i] = gpWPara ? gpWPara->outNameIndex[i] : 0;
    }

    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(32);
    countCombo = new ComboBox(this);
    countCombo->setGeometry(40, 70, 150, 40);
    countCombo->setFont(font);
    countCombo->setItemHeight(40);
    orderCheck = new CheckBox(this, LanText(675));
    orderCheck->setGeometry(280, 70, 450, 40);
    for (int r = 0; r < 8; ++r) {
        rows[r] = new IOCheckComBO(this, QString(), 8);
        rows[r]->rowIndex = r;
        rows[r]->move(30, 140 + 70 * r);
        if (r < 7)
            countCombo->addItem(LanText(501 + r));
    }
    countCombo->setCurrentIndex(6);
    confirmButton = new ColorButton(LanText(121), this, 3);
    confirmButton->setGeometry(1550, 855, 200, 75);
    resetButton = new ColorButton(LanText(497), this, 3);
    resetButton->setGeometry(1320, 855, 200, 75);
    connect(confirmButton, SIGNAL(clicked()), this, SLOT(accept()));
    connect(resetButton, SIGNAL(clicked()), this, SLOT(reset()));
    connect(countCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(SlotChangeDetectNum(int)));
    if (gpWPara)
        initIOWidget(*gpWPara);
    hide();
}

void IOWidget::initIOWidget(const WizardPara& para)
{
    // Start from an empty grid without reporting anything, so no stale box
    // clears an owner of the set being loaded.
    for (IOCheckComBO* row : rows)
        for (int c = 0; c < 8; ++c) {
            const QSignalBlocker block(row->checkBoxes[c]);
            row->setCheckdisable(c, true);
            row->setCheckComboStatus(c, false);
        }
    detectCount = std::clamp(para.detectCount, 2, 8);
    for (int i = 0; i < 8; ++i) {
        inNameIndex[i] = para.inNameIndex[i];
        outNameIndex[i] = para.outNameIndex[i];
        detectTrigRow[i] = para.detectRow[i] >= 0 && para.detectRow[i] < 8 ? para.detectRow[i] : -1;
        rows[i]->trigIndex = std::clamp(para.rowTrigger[i], 0, 7);
        trigRowCutMode[i] = para.rowCutMode[i];
        const QSignalBlocker block(rows[i]->cutModeCombo);
        rows[i]->cutModeCombo->setCurrentIndex(para.rowCutMode[i] >= 0 && para.rowCutMode[i] < 6 ? para.rowCutMode[i]
                                                                                                  : -1);
    }
    {
        const QSignalBlocker block(countCombo);
        countCombo->setCurrentIndex(detectCount - 2);
    }
    orderCheck->setCheckState(para.isSequential == 0 ? Qt::Checked : Qt::Unchecked);
    SlotChangeDetectNum(detectCount - 2);
}

void IOWidget::showEvent(QShowEvent* event)
{
    // The edit copy is what the settings window holds now: values of an edit
    // left without Confirm are not shown again.
    if (gpWParaBak)
        initIOWidget(*gpWParaBak);
    QWidget::showEvent(event);
}

void IOWidget::SlotChangeDetectNum(int index)
{
    const int n = index + 2;
    detectCount = n;
    int a = 0;
    for (int r = 0; r < 8; ++r) {
        if (r < n) {
            rows[r]->show();
            rows[r]->SetIONum(n, a);
            a = rows[r]->trigIndex;
        } else {
            rows[r]->hide();
        }
    }
    ResetOutput();
    ResetIOName();
}

void IOWidget::ResetOutput()
{
    const int n = detectCount;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // Inside the n x n square the owners stay; a box outside it
            // reports its unchecking and so gives up its detection.
            const QSignalBlocker block(r < n && c < n ? rows[r]->checkBoxes[c] : nullptr);
            rows[r]->setCheckdisable(c, true);
            rows[r]->setCheckComboStatus(c, false);
        }
    for (int c = 0; c < 8; ++c)
        if (detectTrigRow[c] != -1)
            rows[detectTrigRow[c]]->setCheckComboStatus(c, true);
}

void IOWidget::ResetIOName()
{
    for (IOCheckComBO* row : rows)
        row->resetName();
}

void IOWidget::applyRanges(int row, int column, bool enable)
{
    const int n = detectCount;
    for (int m = 0; m < n; ++m) {
        if (m < row)
            for (int c = column; c < n; ++c)
                rows[m]->setCheckdisable(c, enable);
        else if (m > row)
            for (int c = 0; c <= column; ++c)
                rows[m]->setCheckdisable(c, enable);
    }
}

void IOWidget::SlotClickCheckBox(int row, int column, int state)
{
    const int n = detectCount;
    if (n < 1)
        return;
    applyRanges(row, column, state == 0);
    if (state != 0)
        return;
    // A cell was unchecked: the cells still checked exclude their ranges again.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (rows[r]->getCheckComboStatus(c))
                applyRanges(r, c, false);
}

void IOWidget::SlotChangeTrigin(int row, int trigger)
{
    if (row >= 0 && row < 7)
        rows[row + 1]->updateTriginCombo(trigger);
}

void IOWidget::reset()
{
    for (IOCheckComBO* row : rows)
        for (int c = 0; c < 8; ++c) {
            row->setCheckdisable(c, true);
            row->setCheckComboStatus(c, false);
        }
}

void IOWidget::accept()
{
    const int n = detectCount;
    if (detectTrigRow[n - 1] == -1) {
        subscreens::warn(LanText(512));
        return;
    }
    if (gpWParaBak) {
        gpWParaBak->detectCount = n;
        for (int i = 0; i < 8; ++i) {
            gpWParaBak->rowTrigger[i] = rows[i]->trigIndex;
            gpWParaBak->detectRow[i] = detectTrigRow[i];
            gpWParaBak->rowCutMode[i] = trigRowCutMode[i];
        }
        gpWParaBak->isSequential = orderCheck->checkState() == Qt::Checked ? 0 : 1;
    }
    hide();
    if (gpWPara && gpWParaBak && gpWPara->sysFun == SysFunMultiDetect && gpWParaBak->sysFun == SysFunMultiDetect
        && subscreens::hasMethod(settingsWindow, "ResetReCheck1Text(QString)")) {
        const QString title = LanText(511).arg(LanText(476 + n), 0, QLatin1Char(' '));
        QMetaObject::invokeMethod(settingsWindow, "ResetReCheck1Text", Q_ARG(QString, title));
    }
    subscreens::callByName(settingsWindow, "DoChangePage()", "DoChangePage");
}

bool IOWidget::cell(int row, int column) const
{
    return row >= 0 && row < 8 && rows[row]->getCheckComboStatus(column);
}

void IOWidget::enableCell(int row, int column, bool enable)
{
    if (row >= 0 && row < 8 && column >= 0 && column < 8)
        rows[row]->setCheckdisable(column, enable);
}

void IOWidget::ChangeCheckStatus(int r, int c, int checked)
{
    if (checked != 0) {
        if (c <= 6) {
            if (r > 0)
                enableCell(r - 1, c + 1, false);
            if (!cell(r + 1, c))
                enableCell(r, c + 1, true);
        }
        if (r <= 6) {
            if (c != 0 && !cell(r + 1, c))
                enableCell(r + 1, c - 1, false);
            if (!cell(r, c + 1))
                enableCell(r + 1, c, true);
            if (c <= 6)
                enableCell(r + 1, c + 1, true);
        }
        return;
    }
    if (r > 0) {
        enableCell(r - 1, c + 1, c <= 6 && cell(r - 1, c));
        if (c > 0) {
            const bool a = c == 1 ? cell(r - 1, 0) : cell(r - 1, c - 1) || cell(r, c - 2) || cell(r - 1, c - 2);
            enableCell(r, c - 1, a && !cell(r - 1, c));
            enableCell(r, c + 1, cell(r - 1, c) || cell(r - 1, c + 1));
        }
    }
    if (r <= 6) {
        const bool b = c <= 1 ? cell(r, c - 1) : cell(r, c - 1) || cell(r, c - 2) || cell(r + 1, c - 2);
        enableCell(r + 1, c + 1, b && !cell(r, c));
        enableCell(r + 1, c, c > 0 && (cell(r, c - 1) || cell(r + 1, c - 1)));
    }
}

bool IOWidget::CheckStatus(int r, int c)
{
    if (c <= 0 && r <= 0)
        return r == 0 && c == 0;
    if (c <= 0) {
        bool v = cell(r - 1, c);
        if (!(cell(r - 1, c) && cell(r - 1, c + 1) && cell(r, c + 1)))
            v = v && !cell(r - 1, c + 1);
        return v;
    }
    bool v = cell(r, c - 1) || (r > 0 && (cell(r - 1, c) || cell(r - 1, c - 1)));
    if (c <= 6 && r > 0 && !(cell(r - 1, c) && cell(r - 1, c + 1) && cell(r, c + 1)))
        v = v && !cell(r - 1, c + 1);
    if (r <= 6 && !(cell(r + 1, c) && cell(r, c - 1) && cell(r + 1, c - 1)))
        v = v && !cell(r + 1, c - 1);
    return v;
}

void IOWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(35);
    p.setFont(font);
    p.setPen(QColor(0, 255, 255));
    p.drawText(QRect((width() - 300) / 2, 20, 300, 50), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
               LanText(499));
    QWidget::paintEvent(event);
}
