#pragma once
// The frame of the large settings dialogs (a 60 px title bar with the title
// and an OK button, and an empty content area for the derived dialog), its
// shared style sheets, and C_Type_COM, a holder of style-sheet operations
// with four colour schemes.

#include <QDialog>
#include <QString>
#include <QWidget>

class QAbstractItemDelegate;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

class CComp_DialogFrame : public QDialog {
    Q_OBJECT
public:
    CComp_DialogFrame(const QString& title, QWidget* parent);
    ~CComp_DialogFrame() override;

    // Inserts w into the title bar just left of the OK button; repeated calls
    // place the widgets left to right in the order of the calls.
    void addTitleWgt(QWidget* w);
    void setTitleText(QString text);

    // The empty content area; a derived dialog sets its own layout on it.
    QWidget* contentWidget = nullptr;

    QLabel* titleLabel() const { return titleLabel_; }
    QPushButton* okButton() const { return okButton_; }
    QHBoxLayout* titleLayout() const { return titleLayout_; }

    // The framed dialogs' default sheet followed by extra.
    static void setDefaultWgt(QWidget* w, const QString& extra);
    // Sets the item delegate (when given), then the combo-box sheet followed by extra.
    static void setStyleCombobox(QComboBox* box, QAbstractItemDelegate* delegate,
                                 const QString& extra);
    static void setStyleLineEdit(QLineEdit* e, const QString& extra);
    static void setStylePushButton(QPushButton* b, const QString& colour, int fontSize,
                                   const QString& extra);

    // The sheets themselves.
    static QString defaultSheet();
    static QString comboBoxSheet();
    static QString lineEditSheet();
    static QString pushButtonSheet(const QString& colour, int fontSize);

public slots:
    // Run when the OK button is pressed; the base closes the dialog as accepted.
    virtual void acceptDialog();

protected:
    // The frame cannot be dragged: these only hand the events on.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* titleBar_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QHBoxLayout* titleLayout_ = nullptr;
};

class C_Type_COM : public QWidget {
    Q_OBJECT
public:
    // Colour schemes 0 to 3; any other value leaves a widget's style as it is.
    enum C_Color { C_Dark = 0, C_Green = 1, C_Blue = 2, C_Red = 3 };

    explicit C_Type_COM(QWidget* parent = nullptr);

    // The style sheet of scroll areas.
    static QString getSlider();

    void setTxtQss(QLineEdit* edit, QString border, QString focusBorder);
    void setTxtQss(QLineEdit* edit, C_Color color);
    void setBtnQss(QPushButton* button, QString normalBackground, QString normalText,
                   QString hoverBackground, QString hoverText, QString pressedBackground,
                   QString pressedText);
    void setBtnQss(QPushButton* button, C_Color color);
    void setBarQss(QProgressBar* bar, QString barColour, QString chunkColour);
    void setBarQss(QProgressBar* bar, C_Color color);
    void setSliderQss(QSlider* slider, QString groove, QString subPage, QString handle);
    void setSliderQss(QSlider* slider, C_Color color);

public slots:
    void initForm();
};
