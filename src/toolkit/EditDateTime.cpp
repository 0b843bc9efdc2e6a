#include "toolkit/EditDateTime.h"

#include "lang/LanguageTable.h"
#include "toolkit/BoxParts.h"
#include "toolkit/MessageBoxes.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QtGlobal>

namespace {

constexpr int kCommandTimeoutMs = 3000;
// "Modify Time": heads the message of a failed clock change.
constexpr int kTextModifyTime = 401;

EditDateTime::CommandFunction& commandFunction()
{
    static EditDateTime::CommandFunction run;
    return run;
}

platform::CommandResult runCommand(const QString& command)
{
    if (commandFunction())
        return commandFunction()(command, kCommandTimeoutMs);
    return platform::CommandRunner::run(command, kCommandTimeoutMs);
}

QString arrowSheet(const char* editor)
{
    const QString e = QString::fromLatin1(editor);
    return QStringLiteral(
               "%2::up-button{subcontrol-origin:border;subcontrol-position:right;image: "
               "url(./images/right.png);width: %1px;height: %1px;}%2::down-button "
               "{subcontrol-origin:border;subcontrol-position:left;image: "
               "url(./images/left.png);width: %1px;height: %1px;}")
        .arg(60)
        .arg(e);
}

} // namespace

void EditDateTime::setCommandFunction(CommandFunction run) { commandFunction() = std::move(run); }

EditDateTime::EditDateTime(const QString& title, QWidget* parent)
    : QWidget(parent), dateTime_(std::make_unique<QDateTime>(QDateTime::currentDateTime()))
{
    setFixedHeight(80);
    QFont font(QStringLiteral("wenquanyi"));
    font.setPixelSize(30);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    title_ = new QLabel(title, this);
    title_->setFont(font);
    toolkit::setTextColour(title_, Qt::yellow);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    dateEdit_ = new QDateEdit(this);
    dateEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateEdit_->setFont(font);
    dateEdit_->setFixedSize(330, 60);
    dateEdit_->setAlignment(Qt::AlignCenter);
    dateEdit_->setStyleSheet(arrowSheet("QDateEdit"));

    timeEdit_ = new QTimeEdit(this);
    timeEdit_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    timeEdit_->setFont(font);
    timeEdit_->setFixedSize(330, 60);
    timeEdit_->setAlignment(Qt::AlignCenter);
    timeEdit_->setStyleSheet(arrowSheet("QTimeEdit"));

    grid->addWidget(title_, 0, 0);
    grid->addWidget(dateEdit_, 0, 1);
    grid->addWidget(timeEdit_, 0, 2);
}

EditDateTime::~EditDateTime() = default;

void EditDateTime::ShowDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    dateEdit_->setDate(now.date());
    timeEdit_->setTime(now.time());
}

bool EditDateTime::setSysDateTime()
{
    dateTime_->setDate(dateEdit_->date());
    dateTime_->setTime(timeEdit_->time());
    const QString text = dateTime_->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));

    const QStringList commands = {
        QStringLiteral("date -s %1").arg(platform::CommandRunner::quote(text)),
        QStringLiteral("hwclock --systohc"),
    };
    for (const QString& command : commands) {
        const platform::CommandResult r = runCommand(command);
        if (r.exitCode == 0 && !r.timedOut)
            continue;
        const QString status = r.timedOut ? QStringLiteral("timed out")
                                          : QStringLiteral("exit status %1").arg(r.exitCode);
        qWarning("setting the clock failed: %s: %s: %s", qPrintable(command), qPrintable(status),
                 r.output.trimmed().constData());
        // The operator sees the command and its exit status (-1: it did not
        // start or did not end in time); the log line above says which.
        const QString message = QStringLiteral("%1\n%2 (%3)")
                                    .arg(LanText(kTextModifyTime), command,
                                         QString::number(r.timedOut ? -1 : r.exitCode));
        if (gpWarnBox) {
            gpWarnBox->setText(message);
            gpWarnBox->exec();
        } else {
            WarnBox box(window());
            box.setText(message);
            box.exec();
        }
        return false;
    }
    return true;
}
