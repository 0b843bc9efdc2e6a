#include "toolkit/EditIP.h"

#include "toolkit/BoxParts.h"
#include "toolkit/Edit.h"
#include "toolkit/FitText.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>

using toolkit::setTextColour;

EditIP::EditIP(const QString& title, int type, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(80);
    QFont font(QStringLiteral("wenquanyi"));
    font.setPixelSize(30);

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    title_ = new QLabel(title, this);
    // A title of two lines gets the font that lets both fit the row.
    QFont titleFont = toolkit::fittedFont(font, title, 156);
    const int lines = title.count(QLatin1Char('\n')) + 1;
    while (lines > 1 && QFontMetrics(titleFont).lineSpacing() * lines > 50 && titleFont.pixelSize() > 12)
        titleFont.setPixelSize(titleFont.pixelSize() - 1);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColour(title_, titleColor_);
    title_->setFixedWidth(160);

    for (QLabel*& dot : dots_) {
        dot = new QLabel(QStringLiteral("."), this);
        dot->setFont(font);
        setTextColour(dot, titleColor_);
        dot->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }

    const int flags = type == 1 ? 33 : 9;
    for (Edit*& octet : octets_) {
        octet = new Edit(flags, this, 1);
        octet->setFont(font);
        octet->setFixedSize(80, 50);
        octet->setRange(0, 255);
        connect(octet, &QLineEdit::textChanged, this, [this] { emit textchange(getAddress()); });
    }
    connect(octets_[0], &Edit::sig_Dot, this, &EditIP::SlotPressDot_0);
    connect(octets_[1], &Edit::sig_Dot, this, &EditIP::SlotPressDot_1);
    connect(octets_[2], &Edit::sig_Dot, this, &EditIP::SlotPressDot_2);

    layout_->addWidget(title_, 10);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            layout_->addWidget(dots_[i - 1], 0);
        layout_->addWidget(octets_[i], 5);
    }
}

QString EditIP::getAddress()
{
    QStringList parts;
    for (Edit* octet : octets_) {
        QString t = octet->text();
        t.remove(QLatin1Char('.'));
        if (t.isEmpty())
            t = QStringLiteral("0");
        bool ok = false;
        t.toUInt(&ok, 10);
        parts << (ok ? t : QStringLiteral("0"));
    }
    address_ = parts.join(QLatin1Char('.'));
    return address_;
}

void EditIP::setAddress(const QString& address)
{
    int current = 0;
    QString collected;
    for (const QChar c : address) {
        if (c == QLatin1Char('.')) {
            if (current < 3)
                ++current;
            collected.clear();
            continue;
        }
        collected += c;
        octets_[current]->setText(collected);
    }
}

void EditIP::setGeometry(int x, int y, int w, int h)
{
    layout_->setGeometry(QRect(x, y, w, h));
    QWidget::setGeometry(x, y, w, h);
}

void EditIP::setTitleColor(const QColor& colour)
{
    titleColor_ = colour;
    setTextColour(title_, colour);
}

void EditIP::fitTitle(int maxPx)
{
    const QString text = title_->text();
    const int room = title_->width() - 4;
    QFont font = title_->font();
    font.setPixelSize(maxPx);
    QFont fitted = toolkit::fittedFont(font, text, room, 12);
    bool wrap = false;
    if (fitted.pixelSize() < 18) {
        // Two lines: the largest size at which the wrapped text keeps to
        // the row, or the one line's size when that is larger.
        for (int px = maxPx; px > fitted.pixelSize(); --px) {
            font.setPixelSize(px);
            const QRect wrapped =
                QFontMetrics(font).boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
            if (wrapped.width() <= room && wrapped.height() <= height() - 4) {
                fitted = font;
                wrap = true;
                break;
            }
        }
    }
    title_->setWordWrap(wrap);
    title_->setFont(fitted);
    const QFontMetrics metrics(fitted);
    title_->setMinimumHeight(
        wrap ? metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text).height() + 4 : 0);
    title_->setStyleSheet(QStringLiteral("font-size:%1px;").arg(fitted.pixelSize()));
}

void EditIP::moveToOctet(int i)
{
    octets_[i]->setText(QStringLiteral("0"));
    octets_[i]->setFocus(Qt::OtherFocusReason);
}

void EditIP::SlotPressDot_0() { moveToOctet(1); }
void EditIP::SlotPressDot_1() { moveToOctet(2); }
void EditIP::SlotPressDot_2() { moveToOctet(3); }
