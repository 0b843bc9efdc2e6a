#pragma once
// The help viewer: the pictures of the language's folder (./help/ simplified
// Chinese, ./help-en/ English, ./help-tw/ traditional Chinese, ./help-ja/
// Japanese; an installation without the last two shows ./help-en/ in their
// place), listed once at construction in name order, at most 50, shown full
// screen one at a time. Only the page on the screen is held in memory, read
// when it is first painted and let go when the viewer is hidden. The current
// page is the shared gHelpC (app/window/AppGlobals.h), which the region
// editor also sets.

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class ColorButton;

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 50;
    // The page about answering an alarm.
    static constexpr int kAlarmPage = 6;

    explicit HelpWidget(QWidget* parent);

    // The folder whose pages the viewer shows in `language`.
    static QString folderFor(int language);

    int pageCount() const { return files_.size(); }
    // Page k (0-based) read from its file; the last page read is kept until
    // the viewer is hidden. Null outside 0..pageCount()-1.
    QPixmap page(int k);

    ColorButton* alarmButton = nullptr;
    ColorButton* lastButton = nullptr;
    ColorButton* nextButton = nullptr;
    ColorButton* returnButton = nullptr;

public slots:
    void SlotReturn();
    void SlotNext();
    void SlotLast();
    void SlotAlarm();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QStringList files_;  // readable pictures, in page order
    int loadedIndex_ = -1;
    QPixmap loaded_;
};
