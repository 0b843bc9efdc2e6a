#include "storage/statistics/screens/DateSeletDialog.h"

#include "lang/LanguageTable.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Text-table entries: the period label, the six presets (custom, 1 day,
// 7 days, 1 month, 6 months, 1 year), the start and end labels, and the
// Confirm and Cancel buttons.
constexpr int kPeriodText = 1903;
constexpr int kPresetTexts[6] = {1904, 1905, 1906, 1907, 1908, 1909};
constexpr int kStartText = 1910;
constexpr int kEndText = 1911;
constexpr int kConfirmText = 121;
constexpr int kCancelText = 124;

// At least 150 x 50, wider where the text needs it in the operator's
// language.
void sizeAtLeast(QWidget* widget)
{
    widget->setMinimumWidth(150);
    widget->setFixedHeight(50);
}

QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    sizeAtLeast(label);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QDateEdit* dateEdit(QWidget* parent)
{
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    QFont font(QStringLiteral("wenquanyi"));
    font.setPixelSize(30);
    edit->setFont(font);
    edit->setFixedSize(330, 50);
    edit->setAlignment(Qt::AlignCenter);
    edit->setStyleSheet(
        QStringLiteral("QDateEdit::up-button{subcontrol-origin:border;subcontrol-position:right;"
                       "image: url(./images/right.png);width: %1px;height: %1px;}"
                       "QDateEdit::down-button {subcontrol-origin:border;subcontrol-position:left;"
                       "image: url(./images/left.png);width: %1px;height: %1px;}")
            .arg(50));
    return edit;
}

} // namespace

DateSeletDialog::DateSeletDialog(QWidget* parent) : QDialog(parent)
{
    group_ = new QButtonGroup(this);
    auto* presetRow = new QHBoxLayout();
    presetRow->addWidget(rowLabel(LanText(kPeriodText), this));
    for (int id = 0; id < 6; ++id) {
        auto* button = new QRadioButton(LanText(kPresetTexts[id]), this);
        sizeAtLeast(button);
        group_->addButton(button, id);
        presetRow->addWidget(button);
    }

    start_ = dateEdit(this);
    end_ = dateEdit(this);
    auto* startRow = new QHBoxLayout();
    startRow->addWidget(rowLabel(LanText(kStartText), this));
    startRow->addWidget(start_);
    startRow->addStretch();
    auto* endRow = new QHBoxLayout();
    endRow->addWidget(rowLabel(LanText(kEndText), this));
    endRow->addWidget(end_);
    endRow->addStretch();

    ok_ = new QPushButton(LanText(kConfirmText), this);
    cancel_ = new QPushButton(LanText(kCancelText), this);
    sizeAtLeast(ok_);
    sizeAtLeast(cancel_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    // On press, not on release.
    connect(ok_, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancel_, &QPushButton::pressed, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(presetRow);
    layout->addLayout(startRow);
    layout->addLayout(endRow);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setStyleSheet(QStringLiteral("QRadioButton{font-size:33px;}QPushButton{font-size:33px;}QLabel{font-size:33px;}"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);

    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        preset_ = id;
        updateDate();
    });
    connect(start_, &QDateEdit::dateChanged, this, &DateSeletDialog::onDateEdited);
    connect(end_, &QDateEdit::dateChanged, this, &DateSeletDialog::onDateEdited);

    group_->button(1)->click();
}

void DateSeletDialog::setToday(const QDate& day)
{
    today_ = day;
    updateDate();
}

QDate DateSeletDialog::today() const
{
    return today_.isValid() ? today_ : QDate::currentDate();
}

void DateSeletDialog::onDateEdited()
{
    if (preset_ != 0)
        group_->button(0)->click();
}

void DateSeletDialog::updateDate()
{
    if (preset_ == 0)
        return;
    const QDate day = today();
    QDate first = day;
    switch (preset_) {
    case 1: first = day.addDays(-1); break;
    case 2: first = day.addDays(-7); break;
    case 3: first = day.addMonths(-1); break;
    case 4: first = day.addMonths(-6); break;
    case 5: first = day.addYears(-1); break;
    default: break;
    }
    const bool startBlocked = start_->blockSignals(true);
    const bool endBlocked = end_->blockSignals(true);
    end_->setDate(day);
    start_->setDate(first.addDays(1));
    start_->blockSignals(startBlocked);
    end_->blockSignals(endBlocked);
}

QPair<QString, QString> DateSeletDialog::getDays() const
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    return {start_->date().toString(format), end_->date().toString(format)};
}
