#pragma once
// A titled row of four octet fields for an IPv4 address, typed on the
// numeric keypad.

#include <QColor>
#include <QString>
#include <QWidget>

class Edit;
class QHBoxLayout;
class QLabel;

class EditIP : public QWidget {
    Q_OBJECT
public:
    // type 0: the octets' keypad pops up in the row's parent; type 1: inside
    // the network settings dialog.
    EditIP(const QString& title, int type, QWidget* parent);

    // The dotted address of the four octets; an empty or non-numeric octet
    // counts as 0. Also kept as the last address.
    QString getAddress();
    // Writes a dotted address into the octets, character by character: an
    // octet whose part is empty or missing keeps its text; characters after
    // a fourth dot replace the last octet's part.
    void setAddress(const QString& address);

    // Sets the row layout's and the widget's geometry.
    using QWidget::setGeometry;
    void setGeometry(int x, int y, int w, int h);
    void setTitleColor(const QColor& colour);
    // Fits the title into its column at up to maxPx: on one line while that
    // keeps it at 18 px or more, else wrapped onto two lines within the
    // row's height. Set on the title itself, so that a dialog's style sheet
    // for its labels does not size it over.
    void fitTitle(int maxPx);

    Edit* octet(int i) const { return octets_[i]; }
    QLabel* titleLabel() const { return title_; }
    QString lastAddress() const { return address_; }

signals:
    // The whole current address after any octet change.
    void textchange(const QString& curtext);

public slots:
    // A '.' typed in octet 0, 1 or 2: the next octet becomes "0" and takes
    // the focus.
    void SlotPressDot_0();
    void SlotPressDot_1();
    void SlotPressDot_2();

private:
    void moveToOctet(int i);

    QLabel* title_;
    QLabel* dots_[3];
    Edit* octets_[4];
    QHBoxLayout* layout_;
    QColor titleColor_ = Qt::yellow;
    QString address_;
};
