#include "toolkit/EditTempBox.h"

#include "toolkit/BoxParts.h"
#include "toolkit/ColorButton.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include <algorithm>
#include <climits>

using toolkit::boxFont;
using toolkit::setTextColour;

// ---------------------------------------------------------- EditTempParam

EditTempParam::EditTempParam(int flags, QString unit, EditTempBox* box, bool upper)
    : Edit(flags, box, 1), box_(box), upper_(upper)
{
    unitLabel = toolkit::attachUnitLabel(this, unit, 27);
    if (unitLabel)
        connect(this, &QLineEdit::textChanged, this, &EditTempParam::ChangeLabelP);
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
}

void EditTempParam::ChangeLabelP(QString text)
{
    toolkit::placeUnitLabel(this, unitLabel, text);
}

void EditTempParam::addValue(QString keyText, bool firstKey)
{
    bool ok = false;
    int d = keyText.toInt(&ok, 10);
    if (!ok)
        d = 0;
    const int current = upper_ ? box_->upperBound() : box_->lowerBound();
    long long next = firstKey ? d : static_cast<long long>(current) * 10 + d;
    next = std::min<long long>(next, INT_MAX / 10);
    if (upper_)
        box_->setMaxValue(static_cast<int>(next));
    else
        box_->setMinValue(static_cast<int>(next));
}

// ------------------------------------------------------------ EditTempBox

EditTempBox::EditTempBox(int min, int max, QWidget* parent, const QString& title, QString unit,
                         int type, int divisor)
    : QWidget(parent),
      min_(min),
      max_(max),
      lower_(min),
      upper_(max),
      displayType_(type),
      divisor_(divisor > 0 ? divisor : 1)
{
    const QFont font = boxFont(27);
    title_ = new QLabel(title, this);
    title_->setFixedSize(135, 50);
    title_->setFont(font);
    setTextColour(title_, Qt::black);

    lowerField_ = new EditTempParam(9, unit, this, false);
    lowerField_->setFixedSize(150, 50);
    lowerField_->setFont(font);
    valueLabel_ = new QLabel(this);
    valueLabel_->setFixedSize(135, 50);
    valueLabel_->setFont(font);
    valueLabel_->setAlignment(Qt::AlignCenter);
    upperField_ = new EditTempParam(9, unit, this, true);
    upperField_->setFixedSize(150, 50);
    upperField_->setFont(font);
    connect(lowerField_, &Edit::focusOut, this, &EditTempBox::clampBounds);
    connect(upperField_, &Edit::focusOut, this, &EditTempBox::clampBounds);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(title_);
    layout->addWidget(lowerField_);
    layout->addWidget(valueLabel_);
    layout->addWidget(upperField_);
}

QString EditTempBox::displayText(int v) const
{
    return toolkit::scaledValueText(v, displayType_, divisor_);
}

void EditTempBox::setValue(int v)
{
    value_ = v;
    valueLabel_->setText(displayText(v));
}

void EditTempBox::setValueRange(int lower, int upper)
{
    setMinValue(lower);
    setMaxValue(upper);
}

void EditTempBox::setMinValue(int lower)
{
    lower_ = lower;
    lowerField_->setText(displayText(lower));
}

void EditTempBox::setMaxValue(int upper)
{
    upper_ = upper;
    upperField_->setText(displayText(upper));
}

bool EditTempBox::judgeValue() const { return lower_ <= value_ && value_ <= upper_; }

void EditTempBox::valueRange(int& lower, int& upper) const
{
    lower = lower_;
    upper = upper_;
}

void EditTempBox::clampBounds()
{
    setMinValue(std::clamp(lower_, std::min(min_, max_), std::max(min_, max_)));
    setMaxValue(std::clamp(upper_, std::min(min_, max_), std::max(min_, max_)));
}

// ------------------------------------------------------- EditAutoFocusBox

EditAutoFocusBox::EditAutoFocusBox(const QString& title, QWidget* parent) : QWidget(parent)
{
    const QFont font = boxFont(27);
    title_ = new QLabel(title, this);
    title_->setFixedSize(160, 50);
    title_->setFont(font);
    setTextColour(title_, Qt::yellow);

    sub_ = new ColorButton(tr("缩小"), this, 3);
    sub_->setObjectName(QStringLiteral("pCBtnSub"));
    add_ = new ColorButton(tr("放大"), this, 3);
    add_->setObjectName(QStringLiteral("pCBtnAdd"));
    for (ColorButton* b : {sub_, add_}) {
        b->setFixedSize(270, 50);
        b->SetRepeat();
    }
    field_ = new Edit(9, this, 1);
    field_->setFixedSize(150, 50);
    field_->setFont(font);
    field_->setRange(1, 300);
    field_->setAlignment(Qt::AlignCenter);

    connect(sub_, &QPushButton::clicked, this, [this] { emit ValueChange(-1, field_->value()); });
    connect(add_, &QPushButton::clicked, this, [this] { emit ValueChange(1, field_->value()); });
    connect(field_, &Edit::focusOut, this, [this] { emit ValueChange(0, field_->value()); });

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(title_);
    layout->addWidget(sub_);
    layout->addWidget(field_);
    layout->addWidget(add_);
}

void EditAutoFocusBox::setBtnText(int flags, QString sub, QString add)
{
    if (flags & 0x1) {
        sub_->setText(sub);
        sub_->update();
    }
    if (flags & 0x2) {
        add_->setText(add);
        add_->update();
    }
}

// ------------------------------------------------------------------ Label

Label::Label(QWidget* parent) : QLabel(parent) { setScaledContents(true); }

void Label::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(event);
}

// --------------------------------------------------------------- C_Slider

C_Slider::C_Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{height:10px;border:1px solid #999999;background:#bcbcbc;}"
        "QSlider::handle:horizontal{width:8px;background:rgb(0,160,230);margin:-4px 0px;}"
        "QSlider::sub-page:horizontal{background:#439cf3;}"
        "QSlider::add-page:horizontal{background:#bcbcbc;}"));
}

void C_Slider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    const int w = width();
    if (w <= 0)
        return;
    const int m = w / 50;
    int x = event->pos().x();
    if (x > w - m)
        x = w;
    else if (x < m)
        x = 0;
    const long long v = static_cast<long long>(x) * (maximum() - minimum()) / w + minimum();
    setValue(static_cast<int>(v));
    emit cChgValue(value());
}
