#pragma once
// Hourly bar chart of a shift: one green OK bar and one red NG bar per clock
// hour, the values over the bars, the hours under the axis and a legend at
// the top right.

#include <QList>
#include <QWidget>

class Histogram : public QWidget {
    Q_OBJECT
public:
    Histogram(QWidget* parent, QList<int> x, QList<int> y1, QList<int> y2);

    void modifyDataAxisX(QList<int> x);
    void modifyDataAxisY1(QList<int> y1);
    void modifyDataAxisY2(QList<int> y2);
    void modifyDataAxisY(QList<int> y1, QList<int> y2);

    const QList<int>& axisX() const { return x_; }
    int barCount() const { return count_; }
    int maxY() const { return maxY_; }

    static QColor okColor();
    static QColor ngColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Bar count and Y maximum from the three lists.
    void clcMaxY();

    QList<int> x_;
    QList<int> y1_;
    QList<int> y2_;
    int count_ = 0;
    int maxY_ = 0;
};
