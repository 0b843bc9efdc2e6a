#include "toolkit/Edit.h"

#include "lang/LanguageTable.h"
#include "toolkit/DialogFrame.h"
#include "toolkit/Keypads.h"
#include "toolkit/ToolkitGlobals.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

namespace toolkit {
namespace {

QPointer<Edit> gFocusEdit;
QPointer<QWidget> gPasswordBox;
QPointer<QWidget> gNetDialog;

// Keeps [pos, pos + size) inside [lo, hi): the far edge first, then the near
// one, so a range smaller than the keypad puts it at lo.
int clampSpan(int pos, int size, int lo, int hi)
{
    if (pos + size > hi)
        pos = hi - size;
    if (pos < lo)
        pos = lo;
    return pos;
}

} // namespace

Edit* focusEdit() { return gFocusEdit.data(); }
void setFocusEdit(Edit* edit) { gFocusEdit = edit; }

void setPasswordBox(QWidget* box) { gPasswordBox = box; }
QWidget* passwordBox() { return gPasswordBox.data(); }

void setNetDialog(QWidget* dialog) { gNetDialog = dialog; }
QWidget* netDialog() { return gNetDialog.data(); }

} // namespace toolkit

Edit::Edit(int flags, QWidget* parent, int style) : QLineEdit(parent), flags(flags)
{
    connect(this, &QLineEdit::textChanged, this, &Edit::SlotRange);
    if (style == 1) {
        C_Type_COM styler;
        styler.setTxtQss(this, C_Type_COM::C_Blue);
    }
}

int Edit::value() const
{
    bool ok = false;
    const int v = text().toInt(&ok, 10);
    return ok ? v : 0;
}

void Edit::setValue(int v) { setText(QString::number(v)); }

void Edit::setValue(double v) { setText(QString::number(v, 'g', 6)); }

double Edit::valueToDouble() const { return text().toDouble(); }

void Edit::setRange(int min, int max)
{
    rangeMin = min;
    rangeMax = max;
}

void Edit::init() { setText(QString()); }

void Edit::addValue(QString keyText, bool firstKey)
{
    const QByteArray latin = keyText.toLatin1();
    if (latin.isEmpty())
        return;
    const QChar ch(static_cast<uchar>(latin.at(0)));
    if (firstKey)
        setText(QString(ch));
    else
        setText(text() + ch);
    setCursorPosition(text().size());
}

void Edit::deleteValue(bool& empty)
{
    QString t = text();
    if (!t.isEmpty())
        t.chop(1);
    setText(t);
    if (t.isEmpty())
        empty = true;
    setCursorPosition(t.size());
}

void Edit::SlotRange(const QString& text)
{
    if (rangeMin == -1 || rangeMax == -1)
        return;
    if (rangeMax < rangeMin)
        std::swap(rangeMin, rangeMax);
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        return;
    setText(QStringLiteral("%1").arg(std::clamp(v, rangeMin, rangeMax)));
}

Edit::Placement Edit::keypadPlacement(QSize pad) const
{
    const int pw = pad.width();
    const int ph = pad.height();
    Placement p;
    int x = this->x();
    int y = this->y();
    const bool inNetDialog = (flags & kPadInNetDialog) && toolkit::netDialog();

    if (inNetDialog) {
        p.target = toolkit::netDialog();
        const QPoint origin = p.target->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
        x = origin.x();
        y = origin.y();
    } else {
        QWidget* parent = parentWidget();
        p.target = parent;
        if (flags & (kPadInGrandparent | kPadInGreatGrandparent)) {
            // Walk up one or two levels, adding each level's position; a
            // missing ancestor leaves the keypad in the last one found.
            const int levels = (flags & kPadInGrandparent) ? 1 : 2;
            QWidget* level = parent;
            for (int i = 0; i < levels && level && level->parentWidget(); ++i) {
                x += level->x();
                y += level->y();
                level = level->parentWidget();
            }
            p.target = level;
        }
    }

    if (!p.target) {
        // A field without parent: the keypad stays a window of its own.
        const QPoint g = mapToGlobal(QPoint(0, 0));
        x = g.x();
        y = g.y();
    }

    const int h = height();
    const int below = y + h + 5;
    const int limit = gShowH - 49;
    int top;
    if (inNetDialog) {
        top = below + ph < limit ? below : y - ph - 5;
    } else {
        top = below + ph < limit ? below : below - ph - 45;
    }

    // The keypad must be wholly visible: inside its target (a child is
    // clipped there) and inside the screen, on every side.
    QRect area;
    const QRect screen(0, 0, gShowW, gShowH);
    if (p.target) {
        const QRect own = p.target->rect();
        const QRect screenInTarget(p.target->mapFromGlobal(QPoint(0, 0)), screen.size());
        area = own.intersected(screenInTarget);
        if (area.width() < pw || area.height() < ph)
            area = own;
    } else {
        area = screen;
    }
    x = toolkit::clampSpan(x, pw, area.left(), area.left() + area.width());
    top = toolkit::clampSpan(top, ph, area.top(), area.top() + area.height());
    p.pos = QPoint(x, top);
    return p;
}

void Edit::showKeypad()
{
    QWidget* pad = (flags & kLetterPad) ? static_cast<QWidget*>(gpNumCharPad)
                                        : static_cast<QWidget*>(gpNumPad);
    if (!pad)
        return;
    // A keypad still open for another entry closes first, so that entry ends
    // before this one starts.
    if (pad->isVisible())
        pad->hide();
    if (!(flags & kLetterPad))
        gpNumPad->eraseAll();
    const Placement place = keypadPlacement(pad->size());
    if (pad->parentWidget() != place.target)
        pad->setParent(place.target);
    pad->move(place.pos);
    pad->show();
    pad->raise();
    pad->activateWindow();
}

bool Edit::event(QEvent* e)
{
    // Step 1: the shared keypads exist whenever a field sees an event. A
    // keypad made here serves this very event, so the first touch after a
    // keypad was lost still opens it.
    toolkit::ensureKeypads();

    switch (e->type()) {
    case QEvent::FocusIn:
        if (echoMode() == QLineEdit::Password) {
            // A password field is emptied on every touch and stays the
            // keypads' target without holding the focus.
            setText(QString());
            clearFocus();
            setPlaceholderText(LanText(125));
        }
        toolkit::setFocusEdit(this);
        break;
    case QEvent::FocusOut:
        toolkit::setFocusEdit(nullptr);
        if (gpNumPad)
            gpNumPad->hide();
        if (gpNumCharPad)
            gpNumCharPad->hide();
        break;
    case QEvent::MouseButtonRelease:
        // A field that kept the focus while another field was recorded
        // without taking it (the labelled slider's value field, a password
        // field) gets no new focus-in when touched again: the touch makes it
        // the target again, so the keypad types where it is shown.
        // So does a touch on a field of a window that is not active yet (a
        // dialog just closed, a busy panel): the press made it the window's
        // focus, but its focus-in comes with the activation, after this
        // release.
        if (toolkit::focusEdit() != this && window()->focusWidget() == this)
            toolkit::setFocusEdit(this);
        if (toolkit::focusEdit())
            showKeypad();
        break;
    default:
        break;
    }
    return QLineEdit::event(e);
}

void Edit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == 46 || e->key() == 13)
        emit sig_Dot();
    if (e->key() == Qt::Key_Return) {
        if (gpNumCharPad && gpNumCharPad->isVisible()) {
            gpNumCharPad->HideUpdate();
        } else if (gpNumPad && gpNumPad->isVisible()) {
            gpNumPad->HideUpdate();
        } else {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(this, &release);
        }
    }
    QLineEdit::keyPressEvent(e);
}

void Edit::focusInEvent(QFocusEvent* e) { QLineEdit::focusInEvent(e); }

void Edit::focusOutEvent(QFocusEvent* e)
{
    emit focusOut();
    QLineEdit::focusOutEvent(e);
}
