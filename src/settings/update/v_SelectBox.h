#pragma once
// The version library's small message box: a yes/no question (kind 2), a
// result with Confirm (kind 1) or a progress message without buttons
// (kind 0), placed at a fixed point of its parent.

#include <QDialog>
#include <QString>

class ColorButton;

class v_SelectBox : public QDialog {
    Q_OBJECT
public:
    v_SelectBox(int x, int y, QWidget* parent, int kind);

    void setText(const QString& text);
    const QString& text() const { return message_; }
    int kind() const { return kind_; }
    // YES or Confirm; null for kind 0.
    ColorButton* firstButton() const { return first_; }
    // NO; null unless kind 2.
    ColorButton* secondButton() const { return second_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();

    ColorButton* first_ = nullptr;
    ColorButton* second_ = nullptr;
    QString message_;
    int x_;
    int y_;
    int kind_;
};
