#include "toolkit/ExtraComponents.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const Qt::WindowFlags kFrameless = Qt::CustomizeWindowHint | Qt::FramelessWindowHint;

const char* const kBarSheet =
    "QProgressBar{border:none;background:white;border-radius:2px;text-align:center;"
    "font-size:15px;}"
    "QProgressBar::chunk{background:#3498DB;border-radius:2px;}";

} // namespace

// ------------------------------------------------------- CComp_SimpMsgBox

CComp_SimpMsgBox::CComp_SimpMsgBox(const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowFlags(kFrameless);
    setStyleSheet(QStringLiteral(
        "QDialog{outline:0px;border:none;background-color:rgb(110,110,110);}"
        "QLabel{color:black;background-color:white;min-height:200px}"
        "QPushButton{outline:0px;border:none;font-size:15px;height:50px;color:black;"
        "background-color:white;}"
        "QPushButton:hover{background-color:#FFC107;}"
        "QPushButton:!hover{background-color:white;}"));

    label_ = new QLabel(text);
    label_->setMinimumSize(400, 200);
    label_->setMaximumWidth(800);
    label_->setMargin(5);
    label_->setAlignment(Qt::AlignCenter);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont font(QStringLiteral("simsun"));
    font.setPointSize(15);
    label_->setFont(font);
    label_->setWordWrap(true);

    scroll_ = new QScrollArea;
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumSize(400, 200);
    scroll_->setMaximumSize(800, 800);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(label_);
    scroll_->setStyleSheet(QStringLiteral(
        "QWidget{background-color:white;border:0px;}"
        "QScrollBar:vertical{background:#FFFFFF;padding-top:40px;padding-bottom:0px;"
        "padding-left:0px;padding-right:0px;border-radius:7px;}"
        "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
        "QScrollBar::handle:vertical:hover{background:#A7A7A7;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"));

    cancel_ = new QPushButton(QStringLiteral("取消"));
    ok_ = new QPushButton(QStringLiteral("确定"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(cancel_);
    row->addWidget(ok_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(scroll_);
    layout->addLayout(row);

    close_ = new QPushButton(this);
    close_->setIcon(QIcon(QStringLiteral(":/fork.png")));
    close_->setGeometry(360, 0, 40, 40);
    close_->raise();
    connect(close_, &QPushButton::clicked, this, [this] { done(-1); });
}

// ------------------------------------------------------- CComp_MoreDialog

CComp_MoreDialog::CComp_MoreDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setFixedWidth(500);
    setWindowFlags(kFrameless);
    setStyleSheet(QStringLiteral("background-color:gray;"));

    auto* titleBar = new QWidget;
    titleBar->setFixedHeight(60);
    titleBar->setStyleSheet(QStringLiteral(
        "color:white;background-color:rgb(80,80,80);font-size:32px;padding: 5px, 0px, 0px, 0px;"));
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(title);
    title_->setFixedHeight(60);
    titleLayout->addWidget(title_);

    message_ = new QLabel;
    message_->setStyleSheet(QStringLiteral("color:white;font-size:25px;"));
    message_->setFixedHeight(150);
    message_->setAlignment(Qt::AlignCenter);

    buttons_ = new QVBoxLayout;
    buttons_->setSpacing(2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(message_);
    layout->addLayout(buttons_);
}

QPushButton* CComp_MoreDialog::addBtn(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFixedSize(500, 40);
    button->setFocus(Qt::NoFocusReason);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:15px;height:25px;color:white;"
        "background-color:#3498DB;text-align:left;padding-left: 5px;}"
        "QPushButton:hover{background-color:#FFC107;color:#3498DB;}"
        "QPushButton:!hover{background-color:#3498DB;color:white;}"));
    connect(button, &QPushButton::clicked, this, [this, button] {
        emit sigClick(button->text());
        accept();
    });
    buttons_->addWidget(button);
    return button;
}

// ------------------------------------------------------------ MulCheckbox

MulCheckbox::MulCheckbox(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new QStyledItemDelegate(this));
    list_ = new QListWidget(this);
    setModel(list_->model());
    setView(list_);
}

void MulCheckbox::addChkItem(const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(list_);
    auto* box = new QCheckBox(text);
    box->setFixedWidth(200);
    box->setChecked(checked);
    list_->setItemWidget(item, box);
}

// --------------------------------------------------- CComp_ProgressDialog

CComp_ProgressDialog::CComp_ProgressDialog(QWidget* parent) : QProgressDialog(parent)
{
    setLabelText(tr("please wait..."));
    setCancelButtonText(tr("cancel"));
    setRange(0, 100);
    setWindowFlags(kFrameless);
    setMinimumDuration(0);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "QProgressDialog{background-color:#606060;border:1px solid orange;}"
        "QProgressBar{border:none;background:white;text-align:center;font-size:15px;}"
        "QProgressBar::chunk{background:#3498DB;border-radius:2px;}"
        "QLabel{color:white;font-size:20px;}"
        "QPushButton{width:80px;height:40px;border:none;color:white;background-color:#E91E63;}"
        "QPushButton:hover{background-color:#FFC107;}"));
}

// --------------------------------------------------------- IPAddressEdite

IPAddressEdite::IPAddressEdite(QWidget* parent) : QWidget(parent)
{
    installEventFilter(this);
    auto* validator = new QIntValidator(0, 255, this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setFixedWidth(20);
            dot->setStyleSheet(QStringLiteral("color:white;font-size:38px;"));
            layout->addWidget(dot);
        }
        auto* octet = new QLineEdit(this);
        octet->setAlignment(Qt::AlignCenter);
        octet->setMaxLength(3);
        octet->setValidator(validator);
        octet->installEventFilter(this);
        connect(octet, &QLineEdit::textChanged, this, [this] { emit sigChangeStr(getAddress()); });
        layout->addWidget(octet);
        octets_[i] = octet;
    }
}

void IPAddressEdite::setReadOnly(bool readOnly)
{
    for (QLineEdit* octet : octets_)
        octet->setReadOnly(readOnly);
}

QString IPAddressEdite::getAddress()
{
    QStringList parts;
    bool allEmpty = true;
    for (QLineEdit* octet : octets_) {
        parts << octet->text();
        allEmpty = allEmpty && octet->text().isEmpty();
    }
    return allEmpty ? QStringLiteral("0.0.0.0") : parts.join(QLatin1Char('.'));
}

void IPAddressEdite::setAddress(QString text)
{
    QStringList parts = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        parts = QStringList{"0", "0", "0", "0"};
    for (int i = 0; i < 4; ++i)
        octets_[i]->setText(parts[i]);
}

bool IPAddressEdite::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Period) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(this, &tab);
    }
    return QWidget::eventFilter(watched, event);
}

// ----------------------------------------------------- CComp_EditComboBox

CComp_EditComboBox::CComp_EditComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setLineEdit(new QLineEdit(this));
    setItemDelegate(new QStyledItemDelegate(this));
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
}

bool CComp_EditComboBox::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* edit = lineEdit();
    if (event->type() == QEvent::FocusIn && edit && (watched == this || watched == edit)) {
        edit->selectAll();
        edit->setFocus();
        QPointer<QLineEdit> guard(edit);
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->selectAll();
        });
    }
    if (watched == this) {
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->text() == QStringLiteral("\r"))
            return true;
        if (event->type() == QEvent::MouseButtonPress)
            emit click();
    }
    return QComboBox::eventFilter(watched, event);
}

void CComp_EditComboBox::resizeEvent(QResizeEvent* event)
{
    // The arrow follows the height; a resize that keeps the height keeps the
    // sheet, so the box is not re-polished for nothing.
    const int s = std::max(0, height() - 4);
    const QString sheet = QStringLiteral(
        "QComboBox{color:black;font-size:20px;background:white;border:1px solid #DCE4EC;"
        "border-radius:4px;}"
        "QComboBox:hover{border:2px solid #3498DB;}"
        "QComboBox:!hover{border:1px solid #DCE4EC;}"
        "QComboBox::drop-down{width:%1px;height:%1px;border:none;}"
        "QComboBox::down-arrow{width:%1px;height:%1px;image:url(:/go-down.png);}"
        "QComboBox::down-arrow:on{image:url(:/go-up.png);}"
        "QComboBox QAbstractItemView{border:2px solid #3498DB;}"
        "QComboBox QAbstractItemView::item:hover{color:white;background-color:#3498DB;}")
                              .arg(s);
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    QComboBox::resizeEvent(event);
}

// -------------------------------------------------------- CComp_LabStatus

CComp_LabStatus::CComp_LabStatus(QWidget* parent) : QLabel(parent)
{
    setFixedSize(35, 35);
    movie_ = new QMovie(QStringLiteral(":/wait.gif"), QByteArray(), this);
    right_ = QPixmap(QStringLiteral(":/right.png"));
    error_ = QPixmap(QStringLiteral(":/error.png"));
    setStatus(STATUS_WAIT);
}

void CComp_LabStatus::setStatus(STATUS state)
{
    switch (state) {
    case STATUS_WAIT:
        setMovie(movie_);
        movie_->start();
        break;
    case STATUS_OK:
        movie_->stop();
        setPixmap(right_);
        break;
    case STATUS_ERROR:
        movie_->stop();
        setPixmap(error_);
        break;
    }
    state_ = state;
    show();
}

// -------------------------------------------------------- SplashFrameInit

SplashFrameInit::SplashFrameInit() : QSplashScreen(QPixmap())
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    bar_ = new QProgressBar(this);
    bar_->setFixedSize(300, 30);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setStyleSheet(QString::fromLatin1(kBarSheet));
    layout->addWidget(bar_);
    setWindowFlags(kFrameless);
    setAttribute(Qt::WA_TranslucentBackground);
    show();
    QCoreApplication::processEvents();
}

void SplashFrameInit::showStep(int step)
{
    maxStep_ = step;
    bar_->setValue(step);
    flush();
}

void SplashFrameInit::flush()
{
    show();
    QCoreApplication::processEvents();
    QThread::msleep(100);
}

void SplashFrameInit::flushstep(int step) { showStep(std::max(maxStep_, std::clamp(step, 0, 100))); }

void SplashFrameInit::flushstep_plus(int delta) { showStep(std::min(maxStep_ + delta, 100)); }

// ------------------------------------------------------ folder listings

namespace {

// Lists one folder and, depth first, its sub-folders, as "ls -R" prints
// them: a block per folder, "<path>:" and then one entry per line.
void listTree(const QString& root, const QString& relative, QStringList& blocks, int depth)
{
    if (depth > 64)
        return;
    const QDir dir(relative == QStringLiteral(".") ? root : root + '/' + relative);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QString block = relative + QStringLiteral(":");
    for (const QFileInfo& e : entries)
        block += '\n' + e.fileName();
    blocks << block;
    for (const QFileInfo& e : entries)
        if (e.isDir() && !e.isSymLink())
            listTree(root, relative + '/' + e.fileName(), blocks, depth + 1);
}

} // namespace

QString getStrDirInfo(const QString& dir)
{
    if (!QFileInfo(dir).isDir() || !QFileInfo(dir).isReadable())
        return QString();
    QStringList blocks;
    listTree(dir, QStringLiteral("."), blocks, 0);
    const QString text = blocks.join(QStringLiteral("\n\n")) + '\n';

    QJsonObject object;
    for (const QString& block : text.split(QStringLiteral("\n\n"))) {
        const QStringList parts = block.split(QLatin1Char(':'));
        if (parts.size() == 2)
            object.insert(parts[0], parts[1]);
    }
    if (object.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString getProDirInfo(const QString& dir)
{
    QString out;
    const QStringList names =
        QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (QString name : names) {
        name.remove(QLatin1Char('/'));
        out += name + QLatin1Char(';');
    }
    return out;
}
