// One trigger row of the IO screen.

#include "settings/subscreens/IOWidget.h"

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/BoxParts.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditBox.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace {

QFont rowFont()
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(28);
    return f;
}

// Cut modes in value order.
const int kCutModeEntries[6] = {474, 475, 523, 672, 673, 674};

} // namespace

IOCheckComBO::IOCheckComBO(IOWidget* owner_, QString title, int boxes)
    : QWidget(owner_)
    , owner(owner_)
{
    layout = new QHBoxLayout(this);
    if (!title.isEmpty()) {
        titleLabel = new QLabel(title, this);
        titleLabel->setFixedSize(150, 40);
        titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        titleLabel->setFont(rowFont());
        toolkit::setTextColour(titleLabel, Qt::yellow);
        layout->addWidget(titleLabel);
    }
    trigCombo = new ComboBox(this);
    trigCombo->setFixedSize(150, 40);
    trigCombo->setFont(rowFont());
    trigCombo->setItemHeight(40);
    layout->addWidget(trigCombo);
    for (int c = 0; c < 8; ++c) {
        checkBoxes[c] = new CheckBox(this, OutName(owner->outNameIndex[c], gLan));
        checkBoxes[c]->setFixedSize(155, 40);
        layout->addWidget(checkBoxes[c]);
        if (c >= boxes)
            checkBoxes[c]->hide();
    }
    cutModeCombo = new ComboBox(this);
    cutModeCombo->setFixedSize(155, 40);
    cutModeCombo->setFont(rowFont());
    cutModeCombo->setItemHeight(40);
    for (int entry : kCutModeEntries)
        cutModeCombo->addItem(LanText(entry));
    layout->addWidget(cutModeCombo);
    layout->setSpacing(10);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(trigCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(SlotChangeTrigin(int)));
    const char* const boxSlots[8] = {SLOT(Slotclick0(int)), SLOT(Slotclick1(int)), SLOT(Slotclick2(int)),
                                  SLOT(Slotclick3(int)), SLOT(Slotclick4(int)), SLOT(Slotclick5(int)),
                                  SLOT(Slotclick6(int)), SLOT(Slotclick7(int))};
    for (int c = 0; c < 8; ++c)
        connect(checkBoxes[c], SIGNAL(stateChanged(int)), this, boxSlots[c]);
    connect(cutModeCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(SlotChangeCutMode(int)));
    connect(this, SIGNAL(clickeCheckBox(int, int, int)), owner, SLOT(SlotClickCheckBox(int, int, int)));
    connect(this, SIGNAL(changeTrigin(int, int)), owner, SLOT(SlotChangeTrigin(int, int)));
    trigIndex = trigFirst = 0;
}

void IOCheckComBO::SetIONum(int count, int first)
{
    {
        const QSignalBlocker block(trigCombo);
        trigCombo->clear();
        trigFirst = first;
        if (first < count) {
            for (int k = first; k < count; ++k)
                trigCombo->addItem(InName(owner->inNameIndex[k], gLan));
            if (trigIndex >= count)
                trigIndex = count - 1;
            // A stored trigger below `first` leaves the list without a
            // current entry.
            trigCombo->setCurrentIndex(trigIndex >= first ? trigIndex - first : -1);
        } else {
            trigFirst = trigIndex = count - 1;
            trigCombo->addItem(InName(owner->inNameIndex[count - 1], gLan));
            trigCombo->setCurrentIndex(0);
        }
    }
    for (int c = 0; c < 8; ++c)
        checkBoxes[c]->setVisible(c < count);
}

void IOCheckComBO::updateTriginCombo(int first)
{
    const int d = trigIndex - first;
    const int n = owner->detectCount;
    {
        const QSignalBlocker block(trigCombo);
        trigCombo->clear();
        trigFirst = first;
        for (int k = first; k < n && k < 8; ++k)
            trigCombo->addItem(InName(owner->inNameIndex[k], gLan));
    }
    if (d < 0) {
        trigIndex = first;
        trigCombo->setCurrentIndex(0);
    } else {
        trigCombo->setCurrentIndex(d);
    }
    emit changeTrigin(rowIndex, trigIndex);
}

void IOCheckComBO::resetName()
{
    const int n = owner->detectCount;
    for (int k = 0; k < n && k < 8; ++k) {
        if (k < trigCombo->count() && trigFirst + k < 8)
            trigCombo->setItemText(k, InName(owner->inNameIndex[trigFirst + k], gLan));
        const int output = k + 1 < n ? owner->outNameIndex[k + 1] : owner->outNameIndex[0];
        checkBoxes[k]->setText(OutName(output, gLan));
    }
}

void IOCheckComBO::setCheckdisable(int column, bool enable)
{
    if (column < 0 || column >= 8)
        return;
    CheckBox* box = checkBoxes[column];
    if (enable) {
        box->setCheckable(true);
        toolkit::setTextColour(box, Qt::yellow);
    } else {
        box->setCheckState(Qt::Unchecked);
        box->setCheckable(false);
        toolkit::setTextColour(box, Qt::gray);
    }
    update();
}

void IOCheckComBO::setCheckdisables(bool enable)
{
    for (int c = 0; c < 8; ++c)
        setCheckdisable(c, enable);
}

bool IOCheckComBO::getCheckComboStatus(int column) const
{
    return column >= 0 && column < 8 && checkBoxes[column]->checkState() == Qt::Checked;
}

void IOCheckComBO::setCheckComboStatus(int column, bool on)
{
    if (column >= 0 && column < 8)
        checkBoxes[column]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void IOCheckComBO::clicked(int column, int state)
{
    owner->detectTrigRow[column] = state != 0 ? rowIndex : -1;
    emit clickeCheckBox(rowIndex, column, state);
}

void IOCheckComBO::Slotclick0(int state) { clicked(0, state); }
void IOCheckComBO::Slotclick1(int state) { clicked(1, state); }
void IOCheckComBO::Slotclick2(int state) { clicked(2, state); }
void IOCheckComBO::Slotclick3(int state) { clicked(3, state); }
void IOCheckComBO::Slotclick4(int state) { clicked(4, state); }
void IOCheckComBO::Slotclick5(int state) { clicked(5, state); }
void IOCheckComBO::Slotclick6(int state) { clicked(6, state); }
void IOCheckComBO::Slotclick7(int state) { clicked(7, state); }

void IOCheckComBO::SlotChangeTrigin(int index)
{
    if (index < 0) // the list lost its current entry: the trigger stays
        return;
    trigIndex = trigFirst + index;
    emit changeTrigin(rowIndex, trigIndex);
}

void IOCheckComBO::SlotChangeCutMode(int index)
{
    if (rowIndex >= 0 && rowIndex < 8)
        owner->trigRowCutMode[rowIndex] = index;
}
