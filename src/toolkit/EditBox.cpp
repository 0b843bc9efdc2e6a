#include "toolkit/EditBox.h"

#include "toolkit/BoxParts.h"
#include "toolkit/ColorButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

namespace {

// More digits than this could overflow an int; further keys are ignored.
constexpr int kMaxTypedDigits = 9;

using toolkit::boxFont;
using toolkit::setTextColour;

QString stepText(const char* sign, double step)
{
    return QStringLiteral("%1 %2")
        .arg(QString::fromLatin1(sign), QString::number(step, 'g', QLocale::FloatingPointShortest));
}

} // namespace

// -------------------------------------------------------------- EditParam

EditParam::EditParam(int flags, QString unit, EditBox* box) : Edit(flags, box, 1), box(box)
{
    unitLabel = toolkit::attachUnitLabel(this, unit, unitFontSize);
    if (unitLabel)
        connect(this, &QLineEdit::textChanged, this, &EditParam::ChangeLabelP);
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
}

void EditParam::ChangeLabelP(QString text) { toolkit::placeUnitLabel(this, unitLabel, text); }

void EditParam::addValue(QString keyText, bool firstKey)
{
    bool ok = false;
    int d = keyText.toInt(&ok, 10);
    if (!ok)
        d = 0;
    if (firstKey || !typing_)
        typed_.clear();
    typing_ = true;
    if (typed_.size() < kMaxTypedDigits)
        typed_ += QString::number(d);
    showTyped();
}

void EditParam::deleteValue(bool& empty)
{
    typing_ = true;
    typed_.chop(1);
    if (typed_.isEmpty())
        empty = true;
    showTyped();
}

bool EditParam::takeTyped(int* value)
{
    // An empty field means nothing is left of the entry: everything was
    // taken back, or the keypad was opened again (which empties the field).
    const bool typed = typing_ && !typed_.isEmpty() && !text().isEmpty();
    if (typed && value)
        *value = typed_.toInt();
    typing_ = false;
    typed_.clear();
    return typed;
}

void EditParam::showTyped()
{
    setText(typed_.isEmpty() ? QString() : box->displayText(typed_.toInt()));
    setCursorPosition(text().size());
}

// ---------------------------------------------------------------- EditBox

EditBox::EditBox(int min, int max, QWidget* parent, const QString& title, QString unit, int type,
                 int divisor)
    : QWidget(parent),
      minValue(min),
      maxValue(max),
      curValue(min),
      divisor(divisor > 0 ? divisor : 1),
      displayType(type),
      titleText_(title)
{
    const QFont font = boxFont(27);
    const double div = this->divisor;

    title_ = new QLabel(title, this);
    title_->setFixedSize(160, 50);
    title_->setFont(font);
    setTextColour(title_, Qt::yellow);

    subFive_ = new ColorButton(stepText("-", 5.0 / div), this, 3);
    subOne_ = new ColorButton(stepText("-", 1.0 / div), this, 3);
    addOne_ = new ColorButton(stepText("+", 1.0 / div), this, 3);
    addFive_ = new ColorButton(stepText("+", 5.0 / div), this, 3);
    for (ColorButton* b : {subFive_, subOne_, addOne_, addFive_}) {
        b->setFixedSize(130, 50);
        b->SetRepeat();
    }
    connect(subFive_, &QPushButton::clicked, this, &EditBox::SubFive);
    connect(subOne_, &QPushButton::clicked, this, &EditBox::SubOne);
    connect(addOne_, &QPushButton::clicked, this, &EditBox::AddOne);
    connect(addFive_, &QPushButton::clicked, this, &EditBox::AddFive);

    field_ = new EditParam(9, unit, this);
    field_->setFixedSize(150, 50);
    field_->setFrame(true);
    field_->setFont(font);
    connect(field_, &Edit::focusOut, this, &EditBox::finishInput);

    layout_ = new QHBoxLayout(this);
    layout_->addWidget(title_);
    layout_->addWidget(subFive_);
    layout_->addWidget(subOne_);
    layout_->addWidget(field_);
    layout_->addWidget(addOne_);
    layout_->addWidget(addFive_);
    layout_->setSpacing(10);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
}

void EditBox::setSampleMode()
{
    title_->setFixedWidth(120);
    subOne_->setFixedWidth(90);
    addOne_->setFixedWidth(90);
    field_->setFixedWidth(100);
    subFive_->hide();
    addFive_->hide();
}

void EditBox::setUse0(bool allow) { allowZero = allow; }

QString EditBox::displayText(int v) const
{
    return toolkit::scaledValueText(v, displayType, divisor);
}

void EditBox::stepBy(int delta)
{
    settlePendingInput();
    curValue += delta;
    CheckRange();
}

void EditBox::AddOne() { stepBy(1); }

void EditBox::SubOne() { stepBy(-1); }

void EditBox::AddFive() { stepBy(5); }

void EditBox::SubFive() { stepBy(-5); }

int EditBox::value() const { return curValue; }

void EditBox::setInputValue(int v) { curValue = v; }

void EditBox::setValue(int v)
{
    curValue = v;
    CheckRange();
}

void EditBox::setValue()
{
    if (displayType == 0)
        field_->Edit::setValue(curValue);
    else if (displayType == 2)
        field_->Edit::setValue(static_cast<double>(curValue) / divisor);
}

void EditBox::CheckRange()
{
    if (curValue < minValue) {
        if (!(curValue == 0 && allowZero))
            curValue = minValue;
    } else if (curValue > maxValue) {
        curValue = maxValue;
    }
    setValue();
    emit valueChanged(curValue);
}

void EditBox::settlePendingInput()
{
    // A step pressed while digits are typed: the typed number counts first.
    if (field_->typing())
        finishInput();
}

void EditBox::finishInput()
{
    int typed = 0;
    if (field_->takeTyped(&typed))
        setValue(typed);
    else
        CheckRange();
}

void EditBox::setText(const QString& title)
{
    titleText_ = title;
    title_->setText(title);
}

int EditBox::getType() const { return displayType; }

void EditBox::setSampleShow()
{
    subFive_->hide();
    subOne_->hide();
    addOne_->hide();
    addFive_->hide();
}

void EditBox::setLabelColor(QColor color) { setTextColour(title_, color); }

void EditBox::paintEvent(QPaintEvent*) {}

// --------------------------------------------------------------- CheckBox

CheckBox::CheckBox(QWidget* parent, const QString& text) : QCheckBox(text, parent)
{
    setTextColour(this, Qt::yellow);
    setFont(boxFont(28));
    setStyleSheet(QStringLiteral("QCheckBox::indicator {width: %1px; height: %2px;} "
                                 "QCheckBox::indicator:checked {border-radius:5px; "
                                 "background:white; border-image: url(./images/check.png);}")
                      .arg(32)
                      .arg(32));
}

int CheckBox::value() const { return checkState() == Qt::Checked ? 1 : 0; }

void CheckBox::setValue(int v) { setCheckState(v ? Qt::Checked : Qt::Unchecked); }
