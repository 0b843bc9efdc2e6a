#include "toolkit/BoxParts.h"

#include "toolkit/ToolkitGlobals.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace toolkit {

QFont boxFont(int px)
{
    QFont font(QString::fromLatin1(kBoxFont));
    font.setPixelSize(px);
    return font;
}

void setTextColour(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::All, QPalette::WindowText, colour);
    w->setPalette(pal);
}

QLabel* attachUnitLabel(QLineEdit* field, const QString& unit, int px)
{
    if (unit.isEmpty())
        return nullptr;
    auto* label = new QLabel(unit, field);
    label->setFixedSize(unit.size() * px + 10, 50);
    label->setFont(boxFont(px));
    label->setAlignment(Qt::AlignCenter);
    QMargins margins = field->textMargins();
    margins.setRight(label->width());
    field->setTextMargins(margins);
    auto* layout = new QHBoxLayout(field);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(label);
    return label;
}

void placeUnitLabel(QLineEdit* field, QLabel* unitLabel, const QString& text)
{
    if (!unitLabel)
        return;
    const int x =
        (field->width() - unitLabel->width() + static_cast<int>(text.size() * 27 * 0.5)) / 2;
    unitLabel->move(x, 1);
}

QString scaledValueText(int v, int type, int divisor)
{
    if (type == 2)
        return QString::number(static_cast<double>(v) / divisor, 'g', 6);
    return QString::number(v);
}

} // namespace toolkit
