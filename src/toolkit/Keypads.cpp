#include "toolkit/Keypads.h"

#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/Edit.h"
#include "toolkit/MainWindowHooks.h"

#include <QButtonGroup>
#include <QMetaMethod>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <random>

NumberInput* gpNumPad = nullptr;
NumCharInput* gpNumCharPad = nullptr;

namespace {

const char* const kTopRow = "1234567890_";
const char* const kLower[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
const char* const kUpper[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
const char* const kSymbols[3] = {"-=[]\\;',./", "@#$%^?*()", "`~!{}:\""};

// Text-table entries of the keypads.
constexpr int kTextConfirm = 121;
constexpr int kTextBS = 157;
constexpr int kTextCapital = 158;
constexpr int kTextLower = 159;
constexpr int kTextSymbol = 441;
constexpr int kTextCharacter = 442;

void paintKeypad(QWidget* w, QPaintEvent* event)
{
    QPainter painter(w);
    painter.fillRect(event->rect(), QColor(255, 251, 240, 200));
    painter.setPen(QColor(QStringLiteral("#191532")));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(0, 0), QPoint(w->width() - 2, w->height() - 2)));
}

QString defaultDigit(int i) { return QString::number((i + 1) % 10); }

} // namespace

QVector<int> genRandomNumber()
{
    // One generator for the process, seeded once from the system's entropy
    // source; nothing else's random sequence is disturbed.
    static std::mt19937 generator{std::random_device{}()};
    QVector<int> digits(10);
    for (int i = 0; i < 10; ++i)
        digits[i] = i;
    std::shuffle(digits.begin(), digits.end(), generator);
    return digits;
}

namespace toolkit {

bool ensureKeypads()
{
    bool made = false;
    if (!gpNumPad) {
        gpNumPad = new NumberInput(nullptr);
        made = true;
    }
    if (!gpNumCharPad) {
        gpNumCharPad = new NumCharInput(nullptr);
        made = true;
    }
    return made;
}

} // namespace toolkit

// ------------------------------------------------------------ NumberInput

NumberInput::NumberInput(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    setGeometry(0, 0, kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);

    group_ = new QButtonGroup(this);
    for (int i = 0; i < kDigitKeys; ++i) {
        auto* key = new ColorButton(defaultDigit(i), this, 3);
        key->setGeometry(5 + 106 * (i % 4), 5 + 76 * (i / 4), 100, 70);
        key->setFocusPolicy(Qt::NoFocus);
        group_->addButton(key, i);
        keys_[i] = key;
    }
    keys_[11] = new ColorButton(LanText(kTextBS), this, 3);
    keys_[11]->setGeometry(217, 157, 100, 70);
    keys_[10] = new ColorButton(LanText(kTextConfirm), this, 3);
    keys_[10]->setGeometry(323, 157, 100, 70);
    for (int i : {10, 11}) {
        keys_[i]->setFocusPolicy(Qt::NoFocus);
        keys_[i]->fitText();
    }
    connect(keys_[11], &QPushButton::clicked, this, &NumberInput::eraseContent);
    connect(keys_[10], &QPushButton::clicked, this, &NumberInput::HideUpdate);
    connect(group_, &QButtonGroup::idClicked, this,
            &NumberInput::setContent);
    hide();
}

NumberInput::~NumberInput()
{
    if (gpNumPad == this)
        gpNumPad = nullptr;
}

void NumberInput::setContent(int id)
{
    Edit* field = toolkit::focusEdit();
    if (!field || id < 0 || id >= kDigitKeys)
        return;
    field->addValue(keys_[id]->text(), firstKey);
    firstKey = false;
}

void NumberInput::eraseContent()
{
    Edit* field = toolkit::focusEdit();
    if (!field)
        return;
    field->deleteValue(firstKey);
}

void NumberInput::eraseAll()
{
    Edit* field = toolkit::focusEdit();
    if (field) {
        field->setText(QString());
        field->setCursorPosition(0);
    }
    firstKey = true;
}

void NumberInput::HideUpdate()
{
    if (isVisible()) {
        hide();
        if (toolkit::MainWindowHooks* hooks = toolkit::mainWindowHooks())
            hooks->updateWindow();
    }
    QWidget* loginBox = toolkit::passwordBox();
    if (loginBox && loginBox->isVisible()) {
        // A keypad made after the login box connected itself to the first
        // one is not connected: it then answers the box directly.
        if (isSignalConnected(QMetaMethod::fromSignal(&NumberInput::chkpassword)))
            emit chkpassword();
        else
            QMetaObject::invokeMethod(loginBox, "accept");
    } else if (Edit* field = toolkit::focusEdit()) {
        field->clearFocus();
    }
}

void NumberInput::paintEvent(QPaintEvent* event) { paintKeypad(this, event); }

void NumberInput::showEvent(QShowEvent* event)
{
    Edit* field = toolkit::focusEdit();
    if (field && field->echoMode() == QLineEdit::Password) {
        const QVector<int> digits = genRandomNumber();
        for (int i = 0; i < kDigitKeys; ++i)
            keys_[i]->setText(QString::number(digits[i]));
    } else {
        for (int i = 0; i < kDigitKeys; ++i)
            keys_[i]->setText(defaultDigit(i));
    }
    QWidget::showEvent(event);
}

// ----------------------------------------------------------- NumCharInput

NumCharInput::NumCharInput(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowDoesNotAcceptFocus);
    setGeometry(0, 0, kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);

    group_ = new QButtonGroup(this);
    struct Row { const char* chars; int first; int x0; int y; };
    const Row rows[4] = {
        {kTopRow, 0, 10, 10},
        {kLower[0], 11, 42, 80},
        {kLower[1], 21, 62, 150},
        {kLower[2], 30, 106, 220},
    };
    for (const Row& row : rows) {
        const int n = static_cast<int>(qstrlen(row.chars));
        for (int c = 0; c < n; ++c) {
            const int id = row.first + c;
            auto* key = new ColorButton(QString(QChar::fromLatin1(row.chars[c])), this, 3);
            key->setGeometry(row.x0 + 70 * c, row.y, 65, 65);
            key->setFocusPolicy(Qt::NoFocus);
            group_->addButton(key, id);
            keys_[id] = key;
        }
    }
    const int w = width();
    keys_[37] = new ColorButton(LanText(kTextSymbol), this, 3);
    keys_[37]->setGeometry(w - 90, 150, 80, 65);
    keys_[38] = new ColorButton(LanText(kTextCapital), this, 3);
    keys_[38]->setGeometry(10, 220, 80, 65);
    keys_[39] = new ColorButton(LanText(kTextBS), this, 3);
    keys_[39]->setGeometry(w - 180, 220, 80, 65);
    keys_[40] = new ColorButton(LanText(kTextConfirm), this, 3);
    keys_[40]->setGeometry(w - 90, 220, 80, 65);
    for (int i = 37; i < 41; ++i) {
        keys_[i]->setFocusPolicy(Qt::NoFocus);
        keys_[i]->fitText();
    }

    connect(keys_[37], &QPushButton::clicked, this, [this](bool) { SlotChgChar_Punc(); });
    connect(keys_[38], &QPushButton::clicked, this, [this](bool) { SlotCap(); });
    connect(keys_[39], &QPushButton::clicked, this, &NumCharInput::eraseContent);
    connect(keys_[40], &QPushButton::clicked, this, &NumCharInput::HideUpdate);
    connect(group_, &QButtonGroup::idClicked, this,
            &NumCharInput::setContent);
    hide();
}

NumCharInput::~NumCharInput()
{
    if (gpNumCharPad == this)
        gpNumCharPad = nullptr;
}

void NumCharInput::setContent(int id)
{
    Edit* field = toolkit::focusEdit();
    if (!field || id < 0 || id >= kCharKeys)
        return;
    const QByteArray latin = keys_[id]->text().toLatin1();
    if (latin.isEmpty())
        return;
    field->setText(field->text() + QChar(static_cast<uchar>(latin.at(0))));
    field->setCursorPosition(field->text().size());
}

void NumCharInput::eraseContent()
{
    Edit* field = toolkit::focusEdit();
    if (!field)
        return;
    QString t = field->text();
    t.chop(1);
    field->setText(t);
    field->setCursorPosition(std::max(0, t.size() - 1));
}

void NumCharInput::HideUpdate()
{
    if (!isVisible())
        return;
    hide();
    if (QWidget* parent = parentWidget())
        parent->update();
}

void NumCharInput::setCharacterSet(const char* row1, const char* row2, const char* row3)
{
    const char* rows[3] = {row1, row2, row3};
    int id = 11;
    for (const char* row : rows)
        for (const char* c = row; *c; ++c, ++id) {
            keys_[id]->setText(QString(QChar::fromLatin1(*c)));
            keys_[id]->update();
        }
}

void NumCharInput::SlotCap()
{
    // The case key offers capitals in lower case and in the symbol set.
    if (mode_ != Upper) {
        mode_ = Upper;
        setCharacterSet(kUpper[0], kUpper[1], kUpper[2]);
        caseKey()->setText(LanText(kTextLower));
        caseKey()->fitText();
    } else {
        mode_ = Lower;
        setCharacterSet(kLower[0], kLower[1], kLower[2]);
        caseKey()->setText(LanText(kTextCapital));
        caseKey()->fitText();
    }
    symbolKey()->setText(LanText(kTextSymbol));
    symbolKey()->fitText();
}

void NumCharInput::SlotChgChar_Punc()
{
    // The symbol key offers symbols in both letter sets.
    if (mode_ != Symbols) {
        mode_ = Symbols;
        setCharacterSet(kSymbols[0], kSymbols[1], kSymbols[2]);
        symbolKey()->setText(LanText(kTextCharacter));
        symbolKey()->fitText();
    } else {
        mode_ = Lower;
        setCharacterSet(kLower[0], kLower[1], kLower[2]);
        symbolKey()->setText(LanText(kTextSymbol));
    symbolKey()->fitText();
    }
    caseKey()->setText(LanText(kTextCapital));
}

void NumCharInput::paintEvent(QPaintEvent* event) { paintKeypad(this, event); }

void NumCharInput::showEvent(QShowEvent* event)
{
    mode_ = Symbols;
    symbolKey()->setText(LanText(kTextCharacter));
    caseKey()->setText(LanText(kTextCapital));
    SlotChgChar_Punc();
    QWidget::showEvent(event);
}
