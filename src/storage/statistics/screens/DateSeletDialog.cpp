#include "storage/statistics/screens/DateSeletDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(150, 50);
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
    presetRow->addWidget(rowLabel(QStringLiteral("时间："), this));
    const char* const names[] = {"自定义", "1天", "7天", "1个月", "6个月", "1年"};
    for (int id = 0; id < 6; ++id) {
        auto* button = new QRadioButton(QString::fromUtf8(names[id]), this);
        button->setFixedSize(150, 50);
        group_->addButton(button, id);
        presetRow->addWidget(button);
    }

    start_ = dateEdit(this);
    end_ = dateEdit(this);
    auto* startRow = new QHBoxLayout();
    startRow->addWidget(rowLabel(QStringLiteral("开始时间"), this));
    startRow->addWidget(start_);
    startRow->addStretch();
    auto* endRow = new QHBoxLayout();
    endRow->addWidget(rowLabel(QStringLiteral("结束时间"), this));
    endRow->addWidget(end_);
    endRow->addStretch();

    ok_ = new QPushButton(QStringLiteral("确定"), this);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    ok_->setFixedSize(150, 50);
    cancel_->setFixedSize(150, 50);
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
