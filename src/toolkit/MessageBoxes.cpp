#include "toolkit/MessageBoxes.h"

#include "toolkit/AnswerWait.h"
#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"
#include "platform/CommandRunner.h"
#include "toolkit/BoxParts.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditDateTime.h"
#include "toolkit/FitText.h"
#include "toolkit/MainWindowHooks.h"
#include "toolkit/Notices.h"
#include "toolkit/ToolkitGlobals.h"

#include <QApplication>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <QtDebug>

WarnBox* gpWarnBox = nullptr;
ChooseBox* gpChooseBox = nullptr;
LostCameraWarnBox* gpLostCameraWarnBox = nullptr;
ProductAlarmWarnBox* gpProductAlarmWarnBox = nullptr;

namespace {

QFont boxFont() { return toolkit::boxFont(40); }

void drawBackground(QPainter& painter, const QRect& area)
{
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(area, *gpPixmapBG);
}

void drawWhiteFrame(QPainter& painter, int width, int height)
{
    QPen pen(Qt::white);
    pen.setWidth(5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width - 2, height - 2)));
}

} // namespace

namespace toolkit {

// Keeps the shown message boxes above the windows that come up after them:
// a warning must not sit under a full-screen screen (statistics) or the main
// window. Dialogs shown later (a question, a keypad) are the operator's next
// step and stay on top. A box made modal to stand above a waiting dialog
// blocks nothing once no dialog waits below it any more.
class WarnBoxKeeper : public QObject {
public:
    static WarnBoxKeeper& instance()
    {
        static WarnBoxKeeper* keeper = [] {
            auto* k = new WarnBoxKeeper();
            qApp->installEventFilter(k);
            return k;
        }();
        return *keeper;
    }
    void shown(WarnBox* box)
    {
        boxes_.removeAll(box);
        boxes_.append(box);
    }
    void hidden(WarnBox* box) { boxes_.removeAll(box); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (boxes_.isEmpty() || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Hide && widget->isWindow() && widget->isModal()) {
            // Once the modal stack has let it go.
            QTimer::singleShot(0, this, [this] { dropModalAbove(); });
            return false;
        }
        if (event->type() != QEvent::Show)
            return false;
        // Only screens: a dialog (the login box, a question) or a modal
        // window comes up to be answered first and stays on top.
        if (!widget->isWindow() || qobject_cast<QDialog*>(widget) || widget->isModal())
            return false;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Widget)
            return false;
        // After the window has been mapped.
        QTimer::singleShot(0, this, [this] {
            for (const QPointer<WarnBox>& box : boxes_)
                if (box && box->isVisible())
                    box->raise();
        });
        return false;
    }

private:
    // With no dialog waiting any more (every modal window shown is a box
    // made modal above one), those boxes become non-modal again, from the
    // bottom up so that they keep their order.
    void dropModalAbove()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || !widget->isModal())
                continue;
            auto* box = qobject_cast<WarnBox*>(widget);
            if (!box || !box->modalAboveDialog_)
                return;
        }
        for (const QPointer<WarnBox>& box : boxes_) {
            if (!box || !box->isVisible() || !box->modalAboveDialog_)
                continue;
            box->modalAboveDialog_ = false;
            box->QDialog::setVisible(false);
            box->setWindowModality(Qt::NonModal);
            box->QDialog::setVisible(true);
            box->raise();
        }
    }

    QList<QPointer<WarnBox>> boxes_;
};

} // namespace toolkit

namespace {
using toolkit::WarnBoxKeeper;
} // namespace

// ---------------------------------------------------------------- WarnBox

WarnBox::WarnBox(QWidget* parent) : QDialog(parent)
{
    static int boxes = 0;
    noticeOwner_ = "message box " + QByteArray::number(++boxes);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setGeometry(centredGeometry());

    confirmButton_ = new ColorButton(LanText(121), this, 3);
    confirmButton_->setFixedSize(220, 100);
    connect(confirmButton_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(20);
    layout->addWidget(confirmButton_, 0, Qt::AlignHCenter);
    layout->addStretch(3);
}

QRect WarnBox::centredGeometry()
{
    return QRect(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2,
                 kWidth, kHeight);
}

void WarnBox::setConfirmEntry(int entry)
{
    confirmEntry_ = entry;
    confirmButton_->setText(LanText(entry));
}

void WarnBox::setVisible(bool visible)
{
    if (waiting_ && !finishing_ && (isVisible() || !visible)) {
        // Another caller's show() or hide() while the operator has not
        // confirmed: the box and its message stay. A notice shown now shows
        // at once in a box of its own above it; a hide takes it back.
        if (!visible) {
            toolkit::Notices::withdraw(noticeOwner_.constData());
        } else if (textHeld_) {
            textHeld_ = false;
            moveNoticeOut(heldText_);
        }
        return;
    }
    if (!waiting_) {
        // This box's own notice again (or its hide): it takes the place of
        // the one moved into a box of its own while the box waited.
        toolkit::Notices::withdraw(noticeOwner_.constData());
        movedText_.clear();
        if (visible)
            noticeText_ = text_;
    }
    if (visible && !isVisible()) {
        confirmButton_->setTextInLanguage(LanText(confirmEntry_));
        QWidget* modal = QApplication::activeModalWidget();
        if (windowModality() == Qt::NonModal && modal && modal != this) {
            setWindowModality(Qt::ApplicationModal);
            modalAboveDialog_ = true;
        }
    }
    QDialog::setVisible(visible);
    if (visible) {
        raise();
        WarnBoxKeeper::instance().shown(this);
    } else {
        WarnBoxKeeper::instance().hidden(this);
        if (modalAboveDialog_) {
            modalAboveDialog_ = false;
            setWindowModality(Qt::NonModal);
        }
    }
}

void WarnBox::moveNoticeOut(const QString& text)
{
    // Told again as it shows: nothing changes (the poller's passes).
    if (text == movedText_ && toolkit::Notices::shown(noticeOwner_.constData()))
        return;
    toolkit::Notices::withdraw(noticeOwner_.constData());
    toolkit::Notices::show(text, noticeOwner_.constData());
    movedText_ = text;
}

void WarnBox::setText(const QString& text)
{
    if (waiting_) {
        heldText_ = text;
        textHeld_ = true;
        return;
    }
    text_ = text;
    update();
}

int WarnBox::exec()
{
    if (waiting_) {
        // Asked again before the Confirm (a caller that should have waited
        // for it): the message gets a box of its own above this one.
        const QString text = textHeld_ ? heldText_ : text_;
        textHeld_ = false;
        qWarning().noquote() << "message box asked again while it waits for the operator; shown in a box of its own:"
                             << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        WarnBox box(parentWidget());
        box.setWindowFlags(windowFlags());
        box.setConfirmEntry(confirmEntry_);
        box.setText(text);
        return box.exec();
    }
    // A notice this box shows (shown without waiting) moves into a box of
    // its own, below the message: it stays after the Confirm.
    if (isVisible()) {
        const QString notice = noticeText_;
        hide();
        moveNoticeOut(notice);
    }
    int result = 0;
    {
        const toolkit::AnswerWait wait;
        waiting_ = true;
        result = QDialog::exec();
        waiting_ = false;
    }
    textHeld_ = false;
    return result;
}

void WarnBox::done(int result)
{
    finishing_ = true;
    QDialog::done(result);
    finishing_ = false;
}
QFont WarnBox::textFont() { return boxFont(); }

void WarnBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackground(painter, rect());
    painter.setPen(Qt::red);
    painter.setFont(boxFont());
    toolkit::drawFittedText(painter, QRect(QPoint(0, 5), QPoint(width() - 1, 2 * height() / 3 + 4)),
                Qt::AlignHCenter | Qt::AlignVCenter, text_);
    drawWhiteFrame(painter, width(), height());
}

void WarnBox::showEvent(QShowEvent* event)
{
    setGeometry(centredGeometry());
    if (toolkit::MainWindowHooks* hooks = toolkit::mainWindowHooks()) {
        if (hooks->screenOff()) {
            hooks->lcdOnOff(1);
            if (hooks->screenOffTime() > 0)
                hooks->restartScreenOffTimer(hooks->screenOffTime() * 1000);
        }
    }
    QDialog::showEvent(event);
}

void WarnBox::hideEvent(QHideEvent* event) { QDialog::hideEvent(event); }

// -------------------------------------------------------------- ChooseBox

ChooseBox::ChooseBox(QWidget* parent, int w, int h) : QDialog(parent), w_(w), h_(h)
{
    setGeometry(gShowW / 2 - w / 2, gShowH / 2 - h / 2, w, h);
    setFixedSize(w, h);

    yesButton_ = new ColorButton(LanText(122), this, 3);
    yesButton_->setGeometry(w / 2 - 270, h / 2 + 50, 220, 100);
    connect(yesButton_, &QPushButton::clicked, this, &QDialog::accept);

    noButton_ = new ColorButton(LanText(123), this, 3);
    noButton_->setGeometry(w / 2 + 50, h / 2 + 50, 220, 100);
    connect(noButton_, &QPushButton::clicked, this, &QDialog::reject);

    hide();
    raise();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint
                   | Qt::WindowFullscreenButtonHint);
}

void ChooseBox::setText(const QString& question)
{
    if (waiting_) {
        heldText_ = question;
        textHeld_ = true;
        return;
    }
    text_ = question;
    update();
}

int ChooseBox::exec()
{
    if (waiting_) {
        // Asked again before the answer (a caller that should have waited
        // for it): never answered for the operator, and the question
        // waiting keeps its text; the new one gets a box of its own.
        const QString question = textHeld_ ? heldText_ : text_;
        textHeld_ = false;
        qWarning().noquote() << "question box asked again while it waits for the operator; asked in a box of its own:"
                             << QString(question).replace(QLatin1Char('\n'), QLatin1Char(' '));
        ChooseBox box(parentWidget(), w_, h_);
        box.setWindowFlags(windowFlags());
        box.yesButton()->setText(yesButton_->text());
        box.noButton()->setText(noButton_->text());
        box.setText(question);
        return box.exec();
    }
    int answer = 0;
    {
        const toolkit::AnswerWait wait;
        waiting_ = true;
        answer = QDialog::exec();
        waiting_ = false;
    }
    textHeld_ = false;
    return answer;
}

void ChooseBox::paintBackground(QPainter& painter) { drawBackground(painter, rect()); }

void ChooseBox::paintFrame(QPainter& painter) { drawWhiteFrame(painter, width(), height()); }

void ChooseBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter);
    painter.setPen(Qt::red);
    painter.setFont(boxFont());
    toolkit::drawFittedText(painter, QRect(QPoint(0, 0), QPoint(w_ - 1, h_ / 2 - 51)),
                Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom, text_);
    paintFrame(painter);
}

// ---------------------------------------------------- ProductAlarmWarnBox

ProductAlarmWarnBox::ProductAlarmWarnBox(QWidget* parent) : WarnBox(parent)
{
    // Text-table entry: the production target reached.
    constexpr int kProductionTargetText = 1955;
    setText(LanText(kProductionTargetText));
}

void ProductAlarmWarnBox::accept()
{
    if (toolkit::MainWindowHooks* hooks = toolkit::mainWindowHooks()) {
        hooks->ioSetOut(toolkit::kOutClamp, 0);
        hooks->ioSetOut(toolkit::kOutAlarm, 0);
        hooks->ioFlashOut();
        hooks->resetMoldOkCount();
    }
    WarnBox::accept();
}

// ------------------------------------------------------ LostCameraWarnBox

LostCameraWarnBox::LostCameraWarnBox(QWidget* parent) : WarnBox(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setConfirmEntry(209);
    setText(LanText(657));
}

void LostCameraWarnBox::hideEvent(QHideEvent*) {}

void LostCameraWarnBox::accept()
{
    InsertRecord(QStringLiteral("因丢失相机手动关闭电源"), QStringLiteral("operate"));
    toolkit::MainWindowHooks* hooks = toolkit::mainWindowHooks();
    if (hooks) {
        hooks->stopWatchdog();
        hooks->flushAll();
    }
    QThread::msleep(1000);
    platform::CommandRunner::system(QStringLiteral("init 0"));
    WarnBox::accept();
}

// ------------------------------------------------------- ModifyTimeWidget

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent) : ChooseBox(parent, 750, 370)
{
    yesButton_->setText(LanText(121));
    noButton_->setText(LanText(124));
    setDateTimeEditor(new EditDateTime(QString(), this));
}

EditDateTime* ModifyTimeWidget::dateTimeEdit() const
{
    return qobject_cast<EditDateTime*>(dateTimeEditor_);
}

void ModifyTimeWidget::setDateTimeEditor(QWidget* editor)
{
    // A replaced editor of this box goes, so only one is ever shown.
    if (dateTimeEditor_ && dateTimeEditor_ != editor && dateTimeEditor_->parent() == this)
        delete dateTimeEditor_;
    dateTimeEditor_ = editor;
    if (!editor)
        return;
    editor->setParent(this);
    editor->setGeometry(0, 50, 280, 60);
    editor->show();
}

void ModifyTimeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter);
}

// ---------------------------------------------------- ChooseCaliNumWidget

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent) : ChooseBox(parent, 750, 370)
{
    combo_ = new ComboBox(this);
    combo_->addItems({QStringLiteral(" 4 "), QStringLiteral(" 9 "), QStringLiteral(" 25 ")});
    combo_->setFont(toolkit::boxFont(33));
    combo_->setFixedSize(200, 50);
    combo_->setItemHeight(50);
    combo_->move((width() - 200) / 2, height() / 4 + 30);
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter);
    painter.setPen(Qt::red);
    painter.setFont(boxFont());
    painter.drawText(QRect(QPoint(50, 50), QPoint(width() + 49, 99)), Qt::AlignCenter, text_);
    paintFrame(painter);
}
