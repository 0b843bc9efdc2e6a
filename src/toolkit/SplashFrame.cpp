#include "toolkit/SplashFrame.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

SplashFrame* g_splashframe = nullptr;

SplashFrame::SplashFrame() : QSplashScreen(QPixmap())
{
    setObjectName(QStringLiteral("splashframe"));

    page_ = new QDialog(nullptr);
    page_->setObjectName(QStringLiteral("progressdialog"));
    page_->setFixedSize(1920, 1080);
    setGeometry(0, 0, 1920, 1080);

    auto* label = new QLabel(page_);
    label->setObjectName(QStringLiteral("loadlabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(600);
    label->setText(QStringLiteral("程序加载中.."));

    bar_ = new QProgressBar(page_);
    bar_->setObjectName(QStringLiteral("progressbar"));
    bar_->setFixedSize(500, 50);
    bar_->setRange(0, 100);
    bar_->setValue(0);

    auto* pageLayout = new QVBoxLayout(page_);
    pageLayout->addStretch(1);
    pageLayout->setSpacing(10);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(bar_, 0, Qt::AlignCenter);
    pageLayout->addWidget(label, 1, Qt::AlignHCenter | Qt::AlignTop);
    pageLayout->addStretch(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(page_, 0, Qt::AlignCenter);

    setStyleSheet(getStyle());
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    show();
    QCoreApplication::processEvents();
}

SplashFrame::~SplashFrame()
{
    if (g_splashframe == this)
        g_splashframe = nullptr;
    delete page_;
}

void SplashFrame::flushstep(int step, QString text)
{
    // After the final step the page, bar and label are gone.
    if (!page_)
        return;

    if (!text.isEmpty()) {
        if (auto* label = findChild<QLabel*>(QStringLiteral("loadlabel"))) {
            label->setText(text);
            label->repaint();
        }
    }

    const int value = std::max(maxStep_, std::clamp(step, 0, 100));
    maxStep_ = value;
    bar_->setValue(value);
    bar_->repaint();

    show();
    QCoreApplication::processEvents();

    if (step >= 100) {
        page_->close();
        delete page_;
        page_ = nullptr;
        bar_ = nullptr;
    }
}

QString SplashFrame::getStyle()
{
    return QStringLiteral(
               "QProgressBar#progressbar{font-size:30px;text-align: center;background-color: "
               "gray;border-radius: 15px; color: white;}"
               "QProgressBar::chunk:enabled#progressbar{border-radius: 4px; background: "
               "#3498DB;margin: 6px;}")
        + QStringLiteral(
               "QDialog#progressdialog{border-image: url(./images/background.png);border-width: "
               "1px;}")
        + QStringLiteral("QLabel{color: #FFFFFF;font-size: 26px;}");
}

namespace {

// Reads an environment variable the way "echo $NAME" in a shell would print
// it, and judges its first line against the expected text.
bool firstEnvLineIs(const char* name, const QString& expected)
{
    QString value = QString::fromUtf8(qgetenv(name));
    const int nul = value.indexOf(QChar(0));
    if (nul >= 0)
        value.truncate(nul);
    const QString line = value.split(QStringLiteral("\n")).value(0);
    qInfo().noquote() << line;
    return line == expected;
}

} // namespace

bool isOpen_Env()
{
    return firstEnvLineIs("QT_QPA_PLATFORM_PLUGIN_PATH",
                          QStringLiteral("/opt/Qt5.15.7/plugins/platforms"));
}

bool isDesktop_Platform() { return firstEnvLineIs("XDG_SESSION_TYPE", QStringLiteral("x11")); }
