// The touch edit and its protocol with the shared keypads: range clamp,
// focus record, pop-up, typing, Confirm, Return, password fields, guarded
// field record, keypad re-creation and keypad placement at the screen edges.
#include "KeypadFixture.h"

#include "toolkit/ColorButton.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>

#include <set>

namespace {

using moldtest::KeypadTest;

class EditTest : public KeypadTest {};

TEST_F(EditTest, RangeClampsIntegerTexts)
{
    struct Case { int min; int max; const char* in; const char* out; };
    const Case cases[] = {
        {0, 255, "300", "255"}, {0, 255, "-4", "0"}, {0, 255, "007", "7"},
        {0, 255, "", ""},       {0, 255, "12.", "12."}, {0, 255, "+12", "12"},
        {0, 255, "abc", "abc"}, {10, 5, "3", "5"},   {10, 5, "11", "10"},
        {-1, 10, "50", "50"},   {3, -1, "1", "1"},   {-50, 50, "-70", "-50"},
    };
    for (const Case& c : cases) {
        Edit e(5, nullptr, 1);
        e.setText("keep");
        e.setRange(c.min, c.max);
        EXPECT_EQ(e.text(), "keep") << "the range waits for the next change";
        e.setText(c.in);
        EXPECT_EQ(e.text(), c.out) << c.min << ".." << c.max << " text " << c.in;
    }
}

TEST_F(EditTest, ValuesAndKeypadOperations)
{
    Edit e(5, nullptr, 1);
    EXPECT_EQ(e.rangeMin, -1);
    EXPECT_EQ(e.rangeMax, -1);
    EXPECT_EQ(e.validator(), nullptr);
    EXPECT_TRUE(e.styleSheet().contains("QLineEdit:focus"));
    EXPECT_TRUE(Edit(5, nullptr, 0).styleSheet().isEmpty());

    e.setText("x12");
    EXPECT_EQ(e.value(), 0);
    e.setValue(-42);
    EXPECT_EQ(e.text(), "-42");
    EXPECT_EQ(e.value(), -42);
    e.setValue(12.5);
    EXPECT_EQ(e.text(), "12.5");
    e.setValue(1234567.0);
    EXPECT_EQ(e.text(), "1.23457e+06");

    e.addValue("7", true);
    e.addValue("8", false);
    e.addValue("9abc", false);
    EXPECT_EQ(e.text(), "789");
    EXPECT_EQ(e.cursorPosition(), 3);
    bool empty = false;
    e.deleteValue(empty);
    e.deleteValue(empty);
    EXPECT_EQ(e.text(), "7");
    EXPECT_FALSE(empty);
    e.deleteValue(empty);
    EXPECT_TRUE(empty);
    empty = false;
    e.deleteValue(empty);
    EXPECT_TRUE(empty) << "an empty field keeps reporting empty";
}

TEST_F(EditTest, TouchOpensTheNumericKeypadAndDigitsReplaceThenAppend)
{
    QWidget window;
    window.resize(1920, 1080);
    Edit field(5, &window, 1);
    field.setGeometry(100, 100, 200, 50);
    field.setText("55");
    Edit other(5, &window, 1);
    other.setGeometry(100, 400, 200, 50);
    showActive(&window);

    tap(&field);
    EXPECT_EQ(toolkit::focusEdit(), &field);
    ASSERT_NE(gpNumPad, nullptr);
    ASSERT_NE(gpNumCharPad, nullptr);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_FALSE(gpNumCharPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), &window);
    EXPECT_EQ(gpNumPad->pos(), QPoint(100, 155));
    EXPECT_EQ(field.text(), "") << "the pop-up empties the field";
    EXPECT_TRUE(field.hasFocus());

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(gpNumPad->key(i)->text(), QString::number((i + 1) % 10));

    typeDigits("12");
    EXPECT_EQ(field.text(), "12");
    QTest::mouseClick(gpNumPad->bsKey(), Qt::LeftButton);
    QTest::mouseClick(gpNumPad->bsKey(), Qt::LeftButton);
    EXPECT_EQ(field.text(), "");
    EXPECT_TRUE(gpNumPad->firstKey) << "BS down to empty re-arms replacement";
    typeDigits("9");
    typeDigits("0");
    EXPECT_EQ(field.text(), "90");

    QSignalSpy focusOut(&field, &Edit::focusOut);
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(field.hasFocus());
    EXPECT_EQ(focusOut.count(), 1);
    EXPECT_EQ(toolkit::focusEdit(), nullptr);
    EXPECT_TRUE(hooks_->calls.contains("updateWindow"));
    EXPECT_EQ(field.text(), "90");

    // Another field: the keypad follows it.
    tap(&other);
    EXPECT_EQ(toolkit::focusEdit(), &other);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->pos(), QPoint(100, 455));
}

TEST_F(EditTest, LetterFieldsUseTheLetterKeypad)
{
    QWidget window;
    window.setGeometry(0, 0, 1920, 1080);
    Edit field(6, &window, 1);
    field.setGeometry(1500, 50, 300, 50);
    field.setText("ab");
    showActive(&window);

    tap(&field);
    ASSERT_NE(gpNumCharPad, nullptr);
    EXPECT_TRUE(gpNumCharPad->isVisible());
    EXPECT_FALSE(gpNumPad->isVisible());
    // At the screen's right edge (the window frame shifts the window a little).
    const int screenRight = 1920 - window.mapToGlobal(QPoint(0, 0)).x();
    EXPECT_EQ(gpNumCharPad->pos(), QPoint(screenRight - 785, 105));
    EXPECT_EQ(field.text(), "ab") << "the letter keypad keeps the text";

    QTest::mouseClick(gpNumCharPad->key(11), Qt::LeftButton); // q
    QTest::mouseClick(gpNumCharPad->key(10), Qt::LeftButton); // _
    EXPECT_EQ(field.text(), "abq_");
    QTest::mouseClick(gpNumCharPad->bsKey(), Qt::LeftButton);
    EXPECT_EQ(field.text(), "abq");

    QTest::mouseClick(gpNumCharPad->confirmKey(), Qt::LeftButton);
    EXPECT_FALSE(gpNumCharPad->isVisible());
    EXPECT_TRUE(field.hasFocus()) << "the letter keypad's Confirm only hides it";
}

// A touch on a field of a window that is not active yet (a dialog just
// closed; without a window manager the activation comes later): the press
// gives the field the window's focus, the focus-in only comes with the
// activation, after the release. The touch still opens the keypad.
TEST_F(EditTest, TouchOnAWindowNotYetActiveOpensTheKeypad)
{
    QWidget window;
    window.setGeometry(0, 0, 1920, 1080);
    Edit field(6, &window, 1);
    field.setGeometry(100, 100, 300, 50);
    QWidget elsewhere;
    elsewhere.setGeometry(0, 0, 200, 100);
    showActive(&window);
    showActive(&elsewhere);
    ASSERT_FALSE(window.isActiveWindow());

    tap(&field);
    EXPECT_EQ(toolkit::focusEdit(), &field);
    ASSERT_NE(gpNumCharPad, nullptr);
    EXPECT_TRUE(gpNumCharPad->isVisible());

    // The activation that follows keeps the field and its keypad.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(field.hasFocus());
    EXPECT_EQ(toolkit::focusEdit(), &field);
    EXPECT_TRUE(gpNumCharPad->isVisible());
}

TEST_F(EditTest, ReturnOpensAndClosesTheKeypadAndDotIsSignalled)
{
    QWidget window;
    window.resize(1920, 1080);
    Edit field(5, &window, 1);
    field.setGeometry(100, 100, 200, 50);
    showActive(&window);
    field.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(toolkit::focusEdit(), &field);
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_FALSE(gpNumPad->isVisible());

    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_TRUE(gpNumPad->isVisible());
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(field.hasFocus());

    field.setFocus();
    QApplication::processEvents();
    field.setText("10");
    QSignalSpy dot(&field, &Edit::sig_Dot);
    QTest::keyClick(&field, '.');
    EXPECT_EQ(dot.count(), 1);
    EXPECT_EQ(field.text(), "10.") << "the dot also lands in the text";
}

TEST_F(EditTest, PasswordFieldShufflesDigitsAndAnswersTheLoginBox)
{
    QWidget loginBox;
    loginBox.resize(750, 370);
    Edit field(5, &loginBox, 1);
    field.setEchoMode(QLineEdit::Password);
    field.setGeometry(245, 70, 350, 50);
    field.setText("secret");
    toolkit::setPasswordBox(&loginBox);
    showActive(&loginBox);

    tap(&field);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.placeholderText(), LanText(125));
    EXPECT_FALSE(field.hasFocus()) << "a password field does not hold the focus";
    EXPECT_EQ(toolkit::focusEdit(), &field);
    ASSERT_NE(gpNumPad, nullptr);
    ASSERT_TRUE(gpNumPad->isVisible());

    std::set<QString> labels;
    for (int i = 0; i < 10; ++i)
        labels.insert(gpNumPad->key(i)->text());
    EXPECT_EQ(labels.size(), 10u);
    EXPECT_EQ(*labels.begin(), "0");
    EXPECT_EQ(*labels.rbegin(), "9");

    // Each key types the digit it shows.
    QTest::mouseClick(gpNumPad->key(0), Qt::LeftButton);
    QTest::mouseClick(gpNumPad->key(5), Qt::LeftButton);
    EXPECT_EQ(field.text(), gpNumPad->key(0)->text() + gpNumPad->key(5)->text());

    QSignalSpy check(gpNumPad, &NumberInput::chkpassword);
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(check.count(), 1);
    EXPECT_FALSE(gpNumPad->isVisible());
    // Also when the keypad was already hidden.
    gpNumPad->HideUpdate();
    EXPECT_EQ(check.count(), 2);

    // Touching again empties the field again; a hidden login box gets no
    // answer and the field record is kept (it never had the focus).
    typeDigits("1");
    tap(&field);
    EXPECT_EQ(field.text(), "");
    loginBox.hide();
    gpNumPad->HideUpdate();
    EXPECT_EQ(check.count(), 2);
}

TEST_F(EditTest, AKeypadMadeLaterStillAnswersTheLoginBox)
{
    QDialog loginBox;
    loginBox.resize(750, 370);
    Edit field(5, &loginBox, 1);
    field.setEchoMode(QLineEdit::Password);
    field.setGeometry(245, 70, 350, 50);
    toolkit::setPasswordBox(&loginBox);
    showActive(&loginBox);
    tap(&field);
    ASSERT_NE(gpNumPad, nullptr);
    // Nobody connected this keypad's chkpassword(): Confirm accepts the box.
    QSignalSpy accepted(&loginBox, &QDialog::accepted);
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(loginBox.result(), QDialog::Accepted);
}

TEST_F(EditTest, KeysWithoutALiveFieldDoNothing)
{
    ASSERT_TRUE(toolkit::ensureKeypads());
    EXPECT_FALSE(toolkit::ensureKeypads());
    // No field recorded.
    gpNumPad->setContent(3);
    gpNumPad->eraseContent();
    gpNumPad->eraseAll();
    gpNumPad->HideUpdate();
    gpNumCharPad->setContent(3);
    gpNumCharPad->eraseContent();

    // A recorded field that is destroyed without losing the focus.
    auto* field = new Edit(5, nullptr, 1);
    toolkit::setFocusEdit(field);
    EXPECT_EQ(toolkit::focusEdit(), field);
    delete field;
    EXPECT_EQ(toolkit::focusEdit(), nullptr);
    gpNumPad->setContent(3);
    gpNumPad->eraseContent();
    gpNumPad->HideUpdate();
    gpNumCharPad->setContent(3);
    gpNumCharPad->eraseContent();
    SUCCEED();
}

TEST_F(EditTest, FirstTapAfterAKeypadWasLostShowsTheNewKeypad)
{
    auto* dialog = new QWidget;
    dialog->resize(800, 600);
    auto* inDialog = new Edit(5, dialog, 1);
    inDialog->setGeometry(10, 10, 100, 50);
    showActive(dialog);
    tap(inDialog);
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_EQ(gpNumPad->parentWidget(), dialog);
    // The keypad dies with the dialog it was moved into.
    delete dialog;
    EXPECT_EQ(gpNumPad, nullptr);
    EXPECT_EQ(toolkit::focusEdit(), nullptr);

    QWidget window;
    window.resize(1920, 1080);
    Edit field(5, &window, 1);
    field.setGeometry(300, 300, 200, 50);
    showActive(&window);
    tap(&field);
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), &window);
    EXPECT_EQ(toolkit::focusEdit(), &field);
}

// Keypad placement near every screen edge, for each placement bit.
TEST_F(EditTest, KeypadPlacementStaysInsideTargetAndScreen)
{
    const QSize num(NumberInput::kWidth, NumberInput::kHeight);
    const QSize letters(NumCharInput::kWidth, NumCharInput::kHeight);
    struct Case {
        const char* what;
        int flags;
        QRect field;
        QSize target;
        QSize pad;
        int screenH;
        QPoint expected;
    };
    const Case cases[] = {
        {"room below", 5, {100, 100, 200, 50}, {1920, 1080}, num, 1080, {100, 155}},
        // 155 + 230 reaches 1031: moved up by its height plus 45.
        {"bottom edge", 5, {100, 900, 200, 50}, {1920, 1080}, num, 1080, {100, 680}},
        {"bottom of a short target", 5, {100, 500, 200, 50}, {1920, 600}, num, 1080, {100, 370}},
        {"right edge", 5, {1800, 100, 100, 50}, {1920, 1080}, num, 1080, {1493, 155}},
        {"right edge, letters", 6, {1700, 100, 100, 50}, {1920, 1080}, letters, 1080, {1135, 155}},
        {"left edge", 5, {-30, 100, 100, 50}, {1920, 1080}, num, 1080, {0, 155}},
        {"top edge", 5, {100, 40, 200, 50}, {1920, 1080}, num, 300, {100, 0}},
        {"wider than the screen", 5, {2300, 100, 100, 50}, {2500, 1080}, num, 1080, {1493, 155}},
        {"narrower than the keypad", 5, {10, 10, 100, 50}, {300, 1080}, num, 1080, {0, 65}},
    };
    for (const Case& c : cases) {
        gShowH = c.screenH;
        QWidget target;
        target.resize(c.target);
        Edit field(c.flags, &target, 1);
        field.setGeometry(c.field);
        const Edit::Placement p = field.keypadPlacement(c.pad);
        EXPECT_EQ(p.target, &target) << c.what;
        EXPECT_EQ(p.pos, c.expected) << c.what;
    }
    gShowH = 1080;
}

TEST_F(EditTest, PlacementBitsChooseTheTarget)
{
    const QSize num(NumberInput::kWidth, NumberInput::kHeight);
    QWidget top;
    top.resize(1920, 1080);
    QWidget mid(&top);
    mid.setGeometry(200, 300, 900, 400);
    QWidget box(&mid);
    box.setGeometry(20, 30, 800, 100);

    Edit inGrandparent(9, &box, 1);
    inGrandparent.setGeometry(10, 10, 150, 50);
    Edit::Placement p = inGrandparent.keypadPlacement(num);
    EXPECT_EQ(p.target, &mid);
    EXPECT_EQ(p.pos, QPoint(30, 95));

    Edit inGreatGrandparent(0x11, &box, 1);
    inGreatGrandparent.setGeometry(10, 10, 150, 50);
    p = inGreatGrandparent.keypadPlacement(num);
    EXPECT_EQ(p.target, &top);
    EXPECT_EQ(p.pos, QPoint(230, 395));

    // 0x20 without a network dialog: placed in the parent.
    Edit net(33, &box, 1);
    net.setGeometry(10, 10, 150, 50);
    p = net.keypadPlacement(num);
    EXPECT_EQ(p.target, &box);

    // With it: the field's origin mapped into the dialog; no room below puts
    // the keypad 5 px above the field.
    QWidget netDialog;
    netDialog.setGeometry(0, 0, 1920, 1080);
    QWidget cardDialog(&netDialog);
    cardDialog.setGeometry(300, 200, 1000, 800);
    Edit octet(33, &cardDialog, 1);
    octet.setGeometry(100, 600, 80, 50);
    toolkit::setNetDialog(&netDialog);
    p = octet.keypadPlacement(num);
    EXPECT_EQ(p.target, &netDialog);
    EXPECT_EQ(p.pos, QPoint(400, 800 - 230 - 5));
    octet.move(100, 100);
    p = octet.keypadPlacement(num);
    EXPECT_EQ(p.pos, QPoint(400, 355));
    // Near the top of a small screen it is clamped to the top edge.
    gShowH = 400;
    octet.move(100, 0);
    p = octet.keypadPlacement(num);
    EXPECT_EQ(p.pos, QPoint(400, 0));
    gShowH = 1080;

    // A field without parent: the keypad stays a window of its own.
    Edit alone(5, nullptr, 1);
    alone.setGeometry(1800, 1000, 100, 50);
    p = alone.keypadPlacement(num);
    EXPECT_EQ(p.target, nullptr);
    // 1055 + 230 reaches 1031: 275 px up; the right edge pulls it left.
    EXPECT_EQ(p.pos, QPoint(1920 - 427, 780));
}

} // namespace
