// Damaged databases found at start (see params/ParamCheck.h): the operator is
// told by a record and, once the window runs, by the shared box; while the
// parameters in use are factory values put in for a damaged PARAM.db, the
// clamp is held cut (setOut, StartDetect, StopDetect and the toolkit's
// output hook pass the clamp through clampOut()), until the operator
// confirms the parameters on their page.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "lang/LanguageTable.h"
#include "params/ParamCheck.h"
#include "platform/DamagedFiles.h"
#include "toolkit/AnswerWait.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/SplashFrame.h"

#include <QDateTime>
#include <QTimer>

namespace {

// Texts of what the start did with PARAM.db, beside entries 1640..1645.
constexpr int kMissingRestoredBox = 1690;
constexpr int kMissingRestoredRecord = 1691;
constexpr int kConfirmedStillCut = 1692;
constexpr int kUnreplacedBox = 1693;
constexpr int kUnreplacedRecord = 1694;

} // namespace

QString ZaZoDadada::startStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}

void ZaZoDadada::tellDamagedFiles(const params::StartCheck& param, const QString& recordAside)
{
    using Outcome = params::StartCheck::Outcome;
    QString box;
    switch (param.outcome) {
    case Outcome::Good:
        break;
    case Outcome::Restored:
        InsertRecord(LanText(1641).arg(param.aside), QStringLiteral("info"));
        box = LanText(1640);
        break;
    case Outcome::Unset:
        InsertRecord(LanText(1643).arg(param.aside), QStringLiteral("info"));
        box = LanText(1642);
        break;
    case Outcome::StillUnset:
        InsertRecord(LanText(1644), QStringLiteral("info"));
        box = LanText(1644);
        break;
    case Outcome::RestoredMissing:
        InsertRecord(LanText(kMissingRestoredRecord), QStringLiteral("info"));
        box = LanText(kMissingRestoredBox);
        break;
    case Outcome::Unreplaced:
        InsertRecord(LanText(kUnreplacedRecord).arg(param.why), QStringLiteral("info"));
        box = LanText(kUnreplacedBox);
        break;
    }
    if (!recordAside.isEmpty())
        InsertRecord(LanText(1650).arg(recordAside), QStringLiteral("info"));
    if (!box.isEmpty())
        showAfterStart(box);
}

void ZaZoDadada::tellDamagedFile(const QString& box, const QString& record)
{
    InsertRecord(record, QStringLiteral("info"));
    showAfterStart(box);
}

void ZaZoDadada::showAfterStart(const QString& box)
{
    // Shown once the window is on the screen and the splash is gone (the
    // IO thread runs by then), so that the outputs (the clamp held cut) are
    // on the board while the box waits for the operator: the start's splash
    // runs events, and a box shown from there would hold the start up. Each
    // box waits for the one before it to be answered.
    auto* wait = new QTimer(this);
    wait->setInterval(100);
    connect(wait, &QTimer::timeout, this, [this, wait, box] {
        static bool showing = false;
        // Nor while a box waits for the operator: never asked above it.
        if (!isVisible() || g_splashframe || showing || toolkit::answerAwaited())
            return;
        wait->stop();
        wait->deleteLater();
        if (!gpWarnBox)
            return;
        showing = true;
        gpWarnBox->setText(box);
        gpWarnBox->exec();
        showing = false;
    });
    wait->start();
}

bool ZaZoDadada::clampHeld() { return params::parametersUnset(); }

int ZaZoDadada::clampOut(int asked)
{
    clampAsked_ = asked ? 1 : 0;
    return clampHeld() ? 1 : clampAsked_;
}

void ZaZoDadada::parametersConfirmed()
{
    if (!params::parametersUnset())
        return;
    params::markParametersSet();
    // The clamp does at once what the cycle asks; the record says which.
    setOut(OutClamp, clampAsked_);
    flashOut();
    InsertRecord(LanText(clampAsked_ ? kConfirmedStillCut : 1645), QStringLiteral("info"));
}
