#include "storage/images/SaveImageSettingDailog.h"

#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Check boxes span the dialog between its margins; the indicator and its gap
// take the first part.
constexpr int kBoxWidth = 520;
constexpr int kIndicatorRoom = 50;
// Text-table entries: the days kept, storing on the stick, the buttons.
constexpr int kDaysText = 1950;
constexpr int kDiskStorageText = 1951;
constexpr int kConfirmText = 121;
constexpr int kCancelText = 124;
} // namespace

SaveImageSettingDailog::SaveImageSettingDailog(QWidget* parent)
    : QDialog(parent)
{
    auto* label = new QLabel(LanText(kDaysText), this);
    QFont labelFont(QStringLiteral("wqy-microhei"));
    labelFont.setPixelSize(33);
    label->setFont(labelFont);
    // 150 wide, wider where a language's text needs it.
    label->setFixedSize(qMax(150, QFontMetrics(labelFont).horizontalAdvance(label->text()) + 10), 50);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("QLabel{color:white;}"));

    daysEdit = new Edit(5, this, 1);
    daysEdit->setFixedHeight(50);
    daysEdit->setFixedWidth(200);
    daysEdit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    daysEdit->setStyleSheet(QStringLiteral("Edit{color:black;font-size:33px;}"));

    auto* daysRow = new QHBoxLayout();
    daysRow->addWidget(label);
    daysRow->addWidget(daysEdit);

    diskStorageBox = new CheckBox(this, LanText(kDiskStorageText));
    lostDiskBox = new CheckBox(this, LanText(678));
    for (CheckBox* box : {diskStorageBox, lostDiskBox}) {
        // The dialog's inner width, and 33 px text unless a language's text
        // needs a smaller size to show whole.
        box->setFixedSize(kBoxWidth, 60);
        QFont font(QStringLiteral("wqy-microhei"));
        font.setPixelSize(33);
        while (font.pixelSize() > 20
               && QFontMetrics(font).horizontalAdvance(box->text()) > kBoxWidth - kIndicatorRoom)
            font.setPixelSize(font.pixelSize() - 1);
        box->setFont(font);
    }

    okButton = new ColorButton(LanText(kConfirmText), this, 3);
    cancelButton = new ColorButton(LanText(kCancelText), this, 3);
    for (ColorButton* button : {okButton, cancelButton})
        button->setFixedSize(150, 70);
    connect(okButton, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::pressed, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->addWidget(okButton);
    buttonRow->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(daysRow);
    layout->addWidget(diskStorageBox, 0, Qt::AlignHCenter);
    layout->addWidget(lostDiskBox, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addLayout(buttonRow);
    layout->setContentsMargins(40, 40, 40, 40);

    setStyleSheet(QStringLiteral("QDialog{background-image: url(./images/background.png);"
                                 "background-color:rgb(110,110,110);outline:0px;border:none;}"));
    setFixedSize(600, 300);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
}

void SaveImageSettingDailog::init(const QJsonObject& values)
{
    if (values.contains(QLatin1String("days")))
        daysEdit->setValue(values.value(QLatin1String("days")).toInt());
    if (values.contains(QLatin1String("useDiskSaveImage")))
        diskStorageBox->setValue(values.value(QLatin1String("useDiskSaveImage")).toInt());
    if (values.contains(QLatin1String("lostUpanAlarm")))
        lostDiskBox->setValue(values.value(QLatin1String("lostUpanAlarm")).toInt());
}

void SaveImageSettingDailog::save(QJsonObject& values) const
{
    bool ok = false;
    const int days = getDays(&ok);
    values.insert(QStringLiteral("days"), ok && days >= 1 ? days : -1);
    values.insert(QStringLiteral("useDiskSaveImage"), diskStorageBox->isChecked() ? 1 : 0);
    values.insert(QStringLiteral("lostUpanAlarm"), lostDiskBox->isChecked() ? 1 : 0);
}

void SaveImageSettingDailog::setDays(int days)
{
    daysEdit->setValue(days);
}

int SaveImageSettingDailog::getDays(bool* ok) const
{
    return daysEdit->text().trimmed().toInt(ok);
}

bool SaveImageSettingDailog::edit(QWidget* parent, QJsonObject& values)
{
    SaveImageSettingDailog dialog(parent);
    dialog.init(values);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.save(values);
    return true;
}
