#pragma once
// The login box: asks for a numeric password and sets the main window's
// login level (0 not logged in, 1 primary user, 2 advanced user).
//
// Level 1 is the user password of the parameter set. Level 2 is the operator
// code "4827"; with password protection on it must be followed by the current
// local month, day and hour ("MMddhh"), so the code changes every hour.

#include <QDateTime>
#include <QDialog>

#include <functional>

class ColorButton;
class Edit;

class PasswordBox : public QDialog {
    Q_OBJECT
public:
    explicit PasswordBox(QWidget* parent);

    static constexpr int kWidth = 750;
    static constexpr int kHeight = 370;

    // The level-2 code at `now`.
    static QString advancedCode(bool protectionOn, const QDateTime& now);
    // The level that `text` gives: 2, 1 or 0 (exact text comparisons, the
    // level-2 code first).
    static int levelFor(const QString& text, const QString& userPassword, bool protectionOn,
                        const QDateTime& now);

    // Clock of the level-2 code (tests fix it); empty = the local clock.
    static void setClock(std::function<QDateTime()> clock);

    ColorButton* confirmButton = nullptr;
    ColorButton* cancelButton = nullptr;
    Edit* passwordEdit = nullptr;
    // 2 from a failed try until the emptied field has shown the
    // wrong-password text, else 0.
    int hintState = 0;

public slots:
    void accept() override;
    void SlotTextChanged(const QString& text);
    // Waits for the operator like the message boxes (toolkit::AnswerWait):
    // work handed to toolkit::afterAnswers meanwhile runs after the login.
    int exec() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeField();
};

// The login box, made by the main window.
extern PasswordBox* gpPasswordBox;
