#pragma once
// The strip along the bottom of the main window: one icon per input and
// output with the channel's name, the login state, the parameter group, the
// USB disk, the clock and the last cycle time. A press on it logs out.

#include <QString>
#include <QVector>
#include <QWidget>

class WizardPara;
class ZaZoDadada;

class IOStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit IOStatusWidget(ZaZoDadada* parent);

    static constexpr int kHeight = 180;
    // Left edge of the clock text; width of the column at the right that it
    // keeps clear; the least room it gets on a narrow screen.
    static constexpr int kClockX = 1150;
    static constexpr int kRightColumn = 250;
    static constexpr int kClockMinRoom = 300;

    // One icon of the strip, in strip coordinates.
    struct Icon {
        bool input = true; // input or output channel
        int channel = 0;
        int x = 0;
        int iconY = 0;     // icon box 70 x 80
        int nameY = 0;     // name box 70 x 18
        QString name;
    };
    struct Layout {
        QVector<Icon> icons;
        // Left edge of the text after the icons: the login text starts at
        // textX + 150; groupX is the left edge of the group name.
        int textX = 0;
        int textY = 0;
        int groupX = 0;
    };
    // Where the icons and texts go for a parameter set and screen width.
    static Layout layout(const WizardPara& para, int screenWidth, int language, bool loginShown);
    // Text of the clock and cycle time (text-table entry 110).
    static QString clockText(const QString& dateTime, int cycleTenths);
    // Whether the lamp of a channel is lit: an input while it is active (off
    // while the board is lost: its last levels are no news of the machine),
    // an output while the board shows it switched on (what it echoes, not
    // what the monitor asks: a board that does not apply the outputs keeps
    // its own), whatever its contact type (an inverted alarm contact lights
    // the lamp while the alarm is on, not at idle). Off without an IO board
    // object, and an output's lamp while the board has shown nothing.
    static bool lampLit(bool input, int channel);
    // The frame around an output's lamp, red: solid while the board refuses
    // the output (the IO thread judged that it does not follow the word)
    // and shows it otherwise than the monitor asks, dashed while what the
    // board does with it is not known: before the board's first answer,
    // while it is lost, and while the output refuses but its level only
    // happens to agree with the one asked. The monitor's own cut held at an
    // input edge is not framed, nor are the outputs that obey.
    enum class Frame { None, Differs, Unknown };
    static Frame outputFrame(int channel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ZaZoDadada* window_;

};
