#pragma once
// Further toolkit components that the screens do not use at present: a
// simple message box, a menu dialog, a check-box combo, a progress dialog, an
// address editor, an editable combo, a status icon, a second splash screen,
// and two folder listings.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QSplashScreen>
#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QMovie;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// A message in a scroll area with "取消" (Rejected) and "确定" (Accepted)
// and a close button that ends the dialog with -1.
class CComp_SimpMsgBox : public QDialog {
    Q_OBJECT
public:
    CComp_SimpMsgBox(const QString& text, QWidget* parent);

    QLabel* messageLabel() const { return label_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* closeButton() const { return close_; }

private:
    QLabel* label_;
    QScrollArea* scroll_;
    QPushButton* cancel_;
    QPushButton* ok_;
    QPushButton* close_;
};

// A titled dialog with a message and a column of choice buttons; a choice
// emits sigClick with the button's text and accepts the dialog.
class CComp_MoreDialog : public QDialog {
    Q_OBJECT
public:
    CComp_MoreDialog(const QString& title, QWidget* parent);

    QPushButton* addBtn(const QString& text);
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

signals:
    void sigClick(QString text);

private:
    QLabel* title_;
    QLabel* message_;
    QVBoxLayout* buttons_;
};

// A combo box whose list shows one check box per row.
class MulCheckbox : public QComboBox {
    Q_OBJECT
public:
    explicit MulCheckbox(QWidget* parent);

    void addChkItem(const QString& text, bool checked);
    QListWidget* listWidget() const { return list_; }

private:
    QListWidget* list_;
};

// A frameless progress dialog 0..100 that shows at once.
class CComp_ProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    explicit CComp_ProgressDialog(QWidget* parent);
};

// Four octet line edits (0..255, validated) with "." labels between them.
class IPAddressEdite : public QWidget {
    Q_OBJECT
public:
    explicit IPAddressEdite(QWidget* parent);

    void setReadOnly(bool readOnly);
    // The four texts joined with "."; "0.0.0.0" when all are empty.
    QString getAddress();
    // Four parts separated by dots (empty parts dropped) fill the octets;
    // any other text gives 0.0.0.0.
    void setAddress(QString text);

    QLineEdit* octet(int i) const { return octets_[i]; }

signals:
    void sigChangeStr(QString text);

protected:
    // '.' in any octet moves the focus on, as Tab does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* octets_[4];
};

// An editable combo box that selects its text on focus and emits click() on
// a press.
class CComp_EditComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CComp_EditComboBox(QWidget* parent);

signals:
    void click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A 35 x 35 status icon: waiting (animation), done or failed.
class CComp_LabStatus : public QLabel {
    Q_OBJECT
public:
    // 0 done, 1 waiting, 2 failed.
    enum STATUS { STATUS_OK = 0, STATUS_WAIT = 1, STATUS_ERROR = 2 };

    explicit CComp_LabStatus(QWidget* parent);

    void setStatus(STATUS state);
    STATUS status() const { return state_; }
    QMovie* movie() const { return movie_; }

private:
    QMovie* movie_;
    QPixmap right_;
    QPixmap error_;
    STATUS state_ = STATUS_WAIT;
};

// A small splash screen with a progress bar that never goes back through
// flushstep().
class SplashFrameInit : public QSplashScreen {
    Q_OBJECT
public:
    SplashFrameInit();

    void flush();
    // Bar = max(highest so far, step clamped to 0..100).
    void flushstep(int step);
    // Bar = min(highest so far + delta, 100).
    void flushstep_plus(int delta);

    int step() const { return maxStep_; }
    QProgressBar* bar() const { return bar_; }

private:
    void showStep(int step);

    QProgressBar* bar_;
    int maxStep_ = 0;
};

// The folder tree below dir as JSON text: one member per folder (its path
// relative to dir, "." for dir itself) holding the folder's entries as one
// text, a line feed before each entry. Empty when dir cannot be read.
QString getStrDirInfo(const QString& dir);
// The sub-folders of dir, each name followed by ";".
QString getProDirInfo(const QString& dir);
