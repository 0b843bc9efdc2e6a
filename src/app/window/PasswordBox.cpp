#include "app/window/PasswordBox.h"

#include "lang/LanguageTable.h"
#include "app/window/ZaZoDadada.h"
#include "params/WizardPara.h"
#include "toolkit/AnswerWait.h"
#include "toolkit/ColorButton.h"
#include "toolkit/Edit.h"
#include "toolkit/Keypads.h"
#include "toolkit/ToolkitGlobals.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>

PasswordBox* gpPasswordBox = nullptr;

namespace {

const char* const kOperatorCode = "4827";
std::function<QDateTime()> gClock;

QDateTime nowLocal() { return gClock ? gClock() : QDateTime::currentDateTime(); }

void setLevel(int level)
{
    if (gpWin)
        gpWin->setLoginLevel(level);
}

} // namespace

PasswordBox::PasswordBox(QWidget* parent)
    : QDialog(parent)
{
    // A window of its own without title bar; the dialog type keeps it one
    // when the main window adopts it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    resize(kWidth, kHeight);
    move(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2);

    confirmButton = new ColorButton(LanText(121), this, 3);
    confirmButton->setGeometry(100, 220, 220, 100);
    connect(confirmButton, &QPushButton::clicked, this, &PasswordBox::accept);
    cancelButton = new ColorButton(LanText(124), this, 3);
    cancelButton->setGeometry(430, 220, 220, 100);
    connect(cancelButton, &QPushButton::clicked, this, &PasswordBox::reject);

    passwordEdit = new Edit(5, this, 1);
    passwordEdit->setEchoMode(QLineEdit::Password);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(27);
    passwordEdit->setFont(font);
    placeField();
    connect(passwordEdit, &QLineEdit::textChanged, this, &PasswordBox::SlotTextChanged);

    toolkit::setPasswordBox(this);
    hide();
}

void PasswordBox::placeField()
{
    passwordEdit->setGeometry(245, 70, gLan == 3 ? 420 : 350, 50);
}

void PasswordBox::setClock(std::function<QDateTime()> clock) { gClock = std::move(clock); }

QString PasswordBox::advancedCode(bool protectionOn, const QDateTime& now)
{
    const QString code = QString::fromLatin1(kOperatorCode);
    return protectionOn ? code + now.toString(QStringLiteral("MMddhh")) : code;
}

int PasswordBox::levelFor(const QString& text, const QString& userPassword, bool protectionOn,
                          const QDateTime& now)
{
    if (text == advancedCode(protectionOn, now))
        return 2;
    if (text == userPassword)
        return 1;
    return 0;
}

int PasswordBox::exec()
{
    const toolkit::AnswerWait wait;
    return QDialog::exec();
}

void PasswordBox::accept()
{
    const QString text = passwordEdit->text();
    const QString user = gpWPara ? QString::fromLatin1(gpWPara->password) : QString();
    const bool protection = gpWPara && gpWPara->isPswUsed;
    const int level = levelFor(text, user, protection, nowLocal());
    setLevel(level);
    if (level > 0) {
        hintState = 0;
        passwordEdit->setPlaceholderText(LanText(125));
        QDialog::accept();
        return;
    }
    hintState = 2;
    passwordEdit->clear();
    passwordEdit->setPlaceholderText(LanText(357));
}

void PasswordBox::SlotTextChanged(const QString& text)
{
    if (!text.isEmpty()) {
        passwordEdit->setPlaceholderText(QString());
        return;
    }
    if (hintState == 2) {
        passwordEdit->setPlaceholderText(LanText(357));
        hintState = 0;
    } else {
        passwordEdit->setPlaceholderText(LanText(125));
    }
}

void PasswordBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (gpPixmapBG && !gpPixmapBG->isNull())
        p.drawPixmap(rect(), *gpPixmapBG);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::yellow);
    const int left = gLan == 3 ? 45 : 95;
    p.drawText(QRect(left, 75, 200, 40), Qt::AlignLeft | Qt::AlignVCenter, LanText(356));
    p.setPen(QPen(Qt::white, 5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, width() - 2, height() - 2));
}

void PasswordBox::showEvent(QShowEvent* event)
{
    move(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2);
    placeField();
    passwordEdit->clear();
    passwordEdit->setPlaceholderText(LanText(125));
    toolkit::setPasswordBox(this);
    // The shared keypad is made again when a dialog took it down with it.
    toolkit::ensureKeypads();
    if (gpNumPad)
        connect(gpNumPad, &NumberInput::chkpassword, this, &PasswordBox::accept,
                Qt::UniqueConnection);
    QDialog::showEvent(event);
}

void PasswordBox::hideEvent(QHideEvent* event)
{
    if (Edit* field = toolkit::focusEdit()) {
        field->clearFocus();
        toolkit::setFocusEdit(nullptr);
    }
    // The keypad is dismissed without answering the box that is closing.
    toolkit::setPasswordBox(nullptr);
    if (gpNumPad)
        gpNumPad->HideUpdate();
    toolkit::setPasswordBox(this);
    QDialog::hideEvent(event);
}

void PasswordBox::mouseReleaseEvent(QMouseEvent* event)
{
    toolkit::ensureKeypads();
    if (gpNumPad)
        gpNumPad->HideUpdate();
    QDialog::mouseReleaseEvent(event);
}
