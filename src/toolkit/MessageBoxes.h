#pragma once
// Message and choice boxes in the program's own style: WarnBox (a message
// with one Confirm button) and ChooseBox (a question with YES and NO), the two
// alarm boxes built on WarnBox, and the clock and calibration-point choices
// built on ChooseBox.
//
// A box run with exec() waits for the operator (toolkit::AnswerWait): what
// the GUI thread does meanwhile never changes it. Asked again before the
// answer, it asks the new question or message in a box of its own above it
// (logged: the callers hand such work to toolkit::afterAnswers), and never
// answers for the operator; the waiting box keeps its text.
//
// Notices (told without waiting for the answer) are shown through
// toolkit::Notices (Notices.h), each in a box of its own. A WarnBox shown
// with setText and show() still works as a notice of that box: one at a
// time, the next replacing it. While the box waits for a Confirm, such a
// notice shows at once in a box of its own above it (a hide takes it back);
// a notice the box showed when exec() began moves into a box of its own
// below the message and stays after the Confirm.

#include <QByteArray>
#include <QDialog>
#include <QString>

class ColorButton;
class ComboBox;
class EditDateTime;
namespace toolkit {
class WarnBoxKeeper;
}

class WarnBox : public QDialog {
    Q_OBJECT
public:
    explicit WarnBox(QWidget* parent);

    // Stores the message and repaints, so a box that is shown again never
    // shows the previous message. While the box waits for a Confirm its
    // message stays: the text is held for the caller's show() or exec()
    // (see the top of this file).
    void setText(const QString& text);
    QString text() const { return text_; }
    ColorButton* confirmButton() const { return confirmButton_; }
    // The text-table entry of the confirm button (121 "Confirm"). The text
    // and its font size are taken for the language each time the box is
    // shown, so a box made before the language was read still speaks the
    // operator's language, in the size of every other box.
    void setConfirmEntry(int entry);

    // Showing: a box shown while another dialog holds the screen modally
    // (a question waiting for its answer) is made modal above it for as long
    // as it is shown, so that its Confirm answers it; a box shown without
    // blocking stays non-modal otherwise. A shown box is raised above every
    // window, and above each full-screen or main window shown after it.
    void setVisible(bool visible) override;

    // Waits for the Confirm (see the top of this file).
    int exec() override;
    // True while exec() waits for the operator.
    bool waiting() const { return waiting_; }

    static constexpr int kWidth = 750;
    static constexpr int kHeight = 370;
    // The font its text is drawn with at full size.
    static QFont textFont();
    // The centred geometry on the toolkit's screen.
    static QRect centredGeometry();

public slots:
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class toolkit::WarnBoxKeeper;
    // Shows `text` as this box's notice in a box of its own (toolkit::
    // Notices, owned by this box), in place of the one it had there.
    void moveNoticeOut(const QString& text);

    ColorButton* confirmButton_;
    QString text_;
    int confirmEntry_ = 121;
    // Made modal by setVisible for the time it is shown above a modal
    // dialog (until it is hidden or no dialog waits below it any more).
    bool modalAboveDialog_ = false;
    // exec() waits for the Confirm; done() is closing the box.
    bool waiting_ = false;
    bool finishing_ = false;
    // The text of the notice shown last without waiting.
    QString noticeText_;
    // While waiting: a text set by another caller (shown by that caller's
    // show() in a box of its own at once, or asked by its exec() in a box of
    // its own).
    QString heldText_;
    bool textHeld_ = false;
    // The owner name of this box's notices shown in boxes of their own, and
    // the text of the one shown there.
    QByteArray noticeOwner_;
    QString movedText_;
};

class ChooseBox : public QDialog {
    Q_OBJECT
public:
    // exec() returns 1 (Accepted) for YES and 0 (Rejected) for NO.
    ChooseBox(QWidget* parent, int w, int h);

    // While the box waits for an answer the question stays; a new one is
    // kept for an exec() that asks it in a box of its own.
    void setText(const QString& question);
    QString text() const { return text_; }
    // Waits for YES or NO (see the top of this file).
    int exec() override;
    bool waiting() const { return waiting_; }
    ColorButton* yesButton() const { return yesButton_; }
    ColorButton* noButton() const { return noButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

    // Draws the background picture over the whole box.
    void paintBackground(QPainter& painter);
    // Draws the white 5 px frame.
    void paintFrame(QPainter& painter);

    int w_;
    int h_;
    ColorButton* yesButton_;
    ColorButton* noButton_;
    QString text_;

private:
    bool waiting_ = false;
    QString heldText_;
    bool textHeld_ = false;
};

// Production count reached: confirming releases the clamp, ends the alarm and
// clears the count.
class ProductAlarmWarnBox : public WarnBox {
    Q_OBJECT
public:
    explicit ProductAlarmWarnBox(QWidget* parent);

public slots:
    void accept() override;
};

// Camera lost: the only way on is to power the machine off.
class LostCameraWarnBox : public WarnBox {
    Q_OBJECT
public:
    explicit LostCameraWarnBox(QWidget* parent);

public slots:
    void accept() override;

protected:
    void hideEvent(QHideEvent* event) override;
};

// Clock setting: a ChooseBox holding the date-time editor EditDateTime.
class ModifyTimeWidget : public ChooseBox {
    Q_OBJECT
public:
    // Makes the box with its EditDateTime (empty caption).
    explicit ModifyTimeWidget(QWidget* parent);

    // DATE-TIME EDITOR HOOK: takes an editor, makes it a child of the box and
    // places it at (0, 50), 280 x 60. The constructor installs an
    // EditDateTime with an empty caption this way. The owner calls its
    // ShowDateTime() before exec() and its setSysDateTime() after an accepted
    // answer.
    void setDateTimeEditor(QWidget* editor);
    QWidget* dateTimeEditor() const { return dateTimeEditor_; }
    // The installed editor as EditDateTime (null when another widget was
    // installed).
    EditDateTime* dateTimeEdit() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* dateTimeEditor_ = nullptr;
};

// Number of touch-calibration points: " 4 ", " 9 " or " 25 ".
class ChooseCaliNumWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ChooseCaliNumWidget(QWidget* parent);

    ComboBox* pointCombo() const { return combo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ComboBox* combo_;
};

// Shared boxes, made by the main window and kept for the whole run.
extern WarnBox* gpWarnBox;
extern ChooseBox* gpChooseBox;
extern LostCameraWarnBox* gpLostCameraWarnBox;
extern ProductAlarmWarnBox* gpProductAlarmWarnBox;
