// Touch button and combo box.
#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <vector>
#include "Wait.h"

namespace {

struct LanguageGuard {
    int saved = gLan;
    ~LanguageGuard() { gLan = saved; }
};

TEST(ColorButton, FontSizeFollowsStyleAndLanguage)
{
    LanguageGuard guard;
    struct Case { int style; int lan; int px; };
    const Case cases[] = {
        {3, 0, 27}, {3, 1, 22}, {3, 2, 22}, {3, 3, 22},
        {4, 0, 33}, {4, 1, 30}, {4, 3, 30},
        {0, 0, 25}, {1, 1, 25}, {5, 0, 25},
    };
    for (const Case& c : cases) {
        gLan = c.lan;
        ColorButton b("x", nullptr, c.style);
        EXPECT_TRUE(b.styleSheet().contains(QString("font-size:%1px;").arg(c.px)))
            << "style " << c.style << " language " << c.lan << ": "
            << b.styleSheet().toStdString();
        EXPECT_TRUE(b.testAttribute(Qt::WA_StyledBackground));
        EXPECT_EQ(b.text(), "x");
    }
}

TEST(ColorButton, StyleSheetIsTheProgramsWholeSheet)
{
    LanguageGuard guard;
    gLan = 0;
    ColorButton b("ok", nullptr, 3);
    EXPECT_EQ(b.styleSheet().toStdString(),
              "QPushButton{outline:0px;border:none;font-size:27px;color:white;background-color:"
              "#322f2f;border-radius: 8px;}QPushButton:checked{color:#ffffff;background: "
              "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ed9d11, stop:1 #ff9900);}"
              "QPushButton:pressed{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, "
              "y2:1, stop:0 #ed9d11, stop:1 #ff9900);}QPushButton:disabled {  "
              "background-color: gray;   color: white; }");
}

TEST(ColorButton, PlainButtonClicksOnceOnRelease)
{
    ColorButton b("step", nullptr, 3);
    b.resize(100, 50);
    QSignalSpy clicked(&b, &QPushButton::clicked);
    QTest::mousePress(&b, Qt::LeftButton);
    QTest::qWait(500);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseRelease(&b, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ColorButton, HeldRepeatButtonClicksAfter300msThenEvery50ms)
{
    ColorButton b("+", nullptr, 3);
    b.resize(100, 50);
    b.SetRepeat();
    EXPECT_TRUE(b.autoRepeat());
    EXPECT_EQ(b.autoRepeatDelay(), 300);
    EXPECT_EQ(b.autoRepeatInterval(), 50);

    QElapsedTimer clock;
    std::vector<qint64> at;
    QObject::connect(&b, &QPushButton::clicked, [&] { at.push_back(clock.elapsed()); });
    clock.start();
    QTest::mousePress(&b, Qt::LeftButton);
    QTest::qWait(700);
    const size_t whileHeld = at.size();
    QTest::mouseRelease(&b, Qt::LeftButton);

    // Coarse timers fire at most 5 % early: no click before about 300 ms, and
    // no more than the 300 + n x 50 schedule allows within the hold. Each
    // repeat is held against that schedule from the press, not against the
    // click before it: a click whose signal came late on a busy machine
    // makes the next interval look short while the timer kept its period.
    ASSERT_GE(whileHeld, 2u);
    EXPECT_GE(at.front(), 280);
    EXPECT_LE(whileHeld, 1u + (700 - 300) / 50 + 1);
    for (size_t i = 1; i < whileHeld; ++i)
        EXPECT_GE(at[i], 280 + qint64(i) * 47) << "repeat " << i;
}

TEST(ComboBox, ItemHeightSheetReplacesEarlierSheet)
{
    ComboBox combo(nullptr);
    combo.setStyleSheet("QComboBox{color:red;}");
    combo.setItemHeight(50);
    EXPECT_EQ(combo.styleSheet().toStdString(),
              "QComboBox QAbstractItemView::item{height:50px;}QComboBox::tab-bar{border-width:0px;}");
}

TEST(ComboBox, PressEmitsClickedTakesNoFocusAndSelectsFromListPopup)
{
    QWidget window;
    window.resize(400, 400);
    ComboBox combo(&window);
    combo.addItems({" 4 ", " 9 ", " 25 "});
    combo.setGeometry(10, 10, 200, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(combo.focusPolicy(), Qt::NoFocus);
    ASSERT_NE(combo.listView(), nullptr);
    EXPECT_EQ(combo.view(), combo.listView());

    QSignalSpy clicked(&combo, &ComboBox::clicked);
    QSignalSpy changed(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
    QTest::mouseClick(&combo, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(combo.hasFocus());

    // The press went on to the combo, which opened its list.
    QListView* list = combo.listView();
    ASSERT_TRUE(moldtest::waitFor([&] { return list->isVisible(); }));
    // The popup ignores releases within the double-click time after opening.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    const QRect item = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(moldtest::waitFor([&] { return combo.currentIndex() == 2; }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(combo.currentText(), " 25 ");
    EXPECT_FALSE(combo.hasFocus());
}

} // namespace
