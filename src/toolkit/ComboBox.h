#pragma once
// The touch combo box: a list-view popup, no keyboard focus, and a clicked()
// signal on every press.

#include <QComboBox>

class QListView;

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent);

    // Height of the popup's items, set through the style sheet (replaces any
    // earlier sheet of the combo).
    void setItemHeight(int height);
    // Fixes the width of the popup list.
    void setItemWidth(int width);

    QListView* listView() const { return listView_; }

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListView* listView_;
};
