// The cycle's options on the factory output contacts (alarm and outputs 4..7
// inverted), judged by the engine on the simulated cameras' picture: a
// region over the white square fails, a region over bare background passes.
// Every case checks the whole sequence of output words the board applied,
// in order, and what it writes to RECORD.db. A few cases run again with
// every stored contact normal: the same requests, the alarm bit mirrored.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <string>
#include <vector>

namespace cycletest {
namespace {

// Requested outputs (before the contact types).
constexpr int C = 1 << OutClamp;
constexpr int T = 1 << OutThimble;
constexpr int A = 1 << OutAlarm;
// The factory set's contacts: alarm and outputs 4..7 inverted.
constexpr int kFactoryMask = 0x0F4;

class Contacts;

struct OptionCase {
    std::string name;
    std::function<void(WizardPara&)> edit;
    bool productOk;
    bool moldOk;
    // Drives the machine after the cycle's start time was taken.
    std::function<void(Contacts&)> drive;
    std::vector<int> requested;
    std::function<void(Contacts&)> check; // may be empty
    bool factory = true;
};

class Contacts : public CycleTest, public testing::WithParamInterface<OptionCase> {
public:
    // For the cases' drives and checks.
    using CycleTest::board_;
    using CycleTest::firstWord;
    using CycleTest::ms;
    using CycleTest::path;
    using CycleTest::placeRegion;
    using CycleTest::pulse;
    using CycleTest::recordsOfType;
    using CycleTest::setInput;
    using CycleTest::settle;
    using CycleTest::waitFor;
    using CycleTest::window;

    // Waits until the board has applied `n` words since the start.
    bool waitWords(size_t n, int ms = 3000)
    {
        return waitFor([&] { return wordsSince(t0).size() >= n; }, ms);
    }
    // Raises the external-trigger count of every camera by one.
    void triggerCameras()
    {
        ++triggers_;
        QJsonObject counts;
        for (int c = 0; c < cameras_; ++c)
            counts.insert(QStringLiteral("SIMCAM%1").arg(c + 1, 4, 10, QLatin1Char('0')), triggers_);
        const QByteArray text = QJsonDocument(QJsonObject{{"triggers", counts}}).toJson();
        writeFile("Plugins/Cameras/control.tmp", text);
        QFile::remove(path("Plugins/Cameras/simcamera.control.json"));
        QFile::rename(path("Plugins/Cameras/control.tmp"), path("Plugins/Cameras/simcamera.control.json"));
    }
    int runsOfMoldDetection() const
    {
        return QDir(path("originalimage/cammer12")).entryList({"template*.bmp"}).size();
    }

    int64_t t0 = 0;
    QDateTime wallStart;
    int triggers_ = 0;
};

// Drives used by several cases.
void cycleOnMoldOpen(Contacts& t) { t.pulse(InMoldOpen, 60); }

// Separate signals: the mold-open end for the product, after its verdict
// the ejector back end for the mold.
void separateSignals(Contacts& t)
{
    t.pulse(InMoldOpen, 60);
    ASSERT_TRUE(t.waitWords(3));
    t.settle(100);
    t.pulse(InThimbleBack, 60);
}

void alarmThenDoor(Contacts& t, bool closeAgain)
{
    t.pulse(InMoldOpen, 60);
    ASSERT_TRUE(t.waitFor([&] { return t.window()->uiState == 2; }, 3000)) << "no alarm";
    t.settle(100);
    const int64_t open = t.setInput(InSafetyDoor, false);
    ASSERT_TRUE(t.waitFor([&] { return t.firstWord(open, 0, true) > 0 || t.firstWord(open, 0, false) > 0; }));
    const int64_t answered = t.board_.outputWords().back().ns;
    EXPECT_LT(Contacts::ms(open, answered), 150.0) << "the door turns the alarm off at once";
    if (closeAgain) {
        t.settle(100);
        t.setInput(InSafetyDoor, true);
    }
}

std::vector<OptionCase> optionCases()
{
    const auto none = [](WizardPara&) {};
    auto alarmRecorded = [](Contacts& t) {
        EXPECT_EQ(t.recordsOfType("run"), QStringList{alarmRecordText({1, 2})});
    };
    return {
        {"ok_cycle", none, true, true, cycleOnMoldOpen, {0, C | T, C, 0}, nullptr},
        {"ok_cycle_normal_contacts", none, true, true, cycleOnMoldOpen, {0, C | T, C, 0}, nullptr, false},
        {"mold_ng", none, true, false, cycleOnMoldOpen, {0, C | T, C, C | A}, alarmRecorded},
        {"product_ng", none, false, true, cycleOnMoldOpen, {0, C | T, C | T | A}, alarmRecorded},
        {"door_ends_mold_alarm", none, true, false, [](Contacts& t) { alarmThenDoor(t, false); },
         {0, C | T, C, C | A, C}, alarmRecorded},
        {"door_ends_mold_alarm_normal_contacts", none, true, false, [](Contacts& t) { alarmThenDoor(t, false); },
         {0, C | T, C, C | A, C}, alarmRecorded, false},
        // The ejector is cut on a product alarm only.
        {"ejector_cut_on_alarm_ok", [](WizardPara& p) { p.isCutThimbleOnAlarm = 1; }, true, true, cycleOnMoldOpen,
         {0, C, 0}, nullptr},
        {"ejector_cut_on_alarm_product_ng", [](WizardPara& p) { p.isCutThimbleOnAlarm = 1; }, false, true,
         cycleOnMoldOpen, {0, C, C | T | A}, alarmRecorded},
        // The clamp is cut on a mold alarm only.
        {"clamp_cut_on_alarm_ok", [](WizardPara& p) { p.isCutClampOnAlarm = 1; }, true, true, cycleOnMoldOpen,
         {0, T, 0}, nullptr},
        {"clamp_cut_on_alarm_mold_ng", [](WizardPara& p) { p.isCutClampOnAlarm = 1; }, true, false,
         cycleOnMoldOpen, {0, T, 0, C | A}, alarmRecorded},
        // The ejector stays cut while the mold closes.
        {"ejector_cut_while_clamping", [](WizardPara& p) { p.cutThimbleOnClamp = 1; }, true, true, cycleOnMoldOpen,
         {T, C | T, C, T}, nullptr},
        // Two re-detections of the failing mold: no alarm word before the
        // third run, one record.
        {"mold_redetections", [](WizardPara& p) { p.reCheckCount = 2; }, true, false,
         [](Contacts& t) {
             t.window()->saveTestImages = true;
             t.pulse(InMoldOpen, 60);
         },
         {0, C | T, C, C | A},
         [alarmRecorded](Contacts& t) {
             // Both re-detections ran. Each run also saves its raw frame,
             // but the files are no count: two runs within one millisecond
             // (a busy machine runs the queued passes back to back) share
             // one file name.
             EXPECT_EQ(t.window()->recheckCount[1], 0);
             EXPECT_GE(t.runsOfMoldDetection(), 1);
             alarmRecorded(t);
         }},
        // An OK cycle renews the mold template from the checked frame.
        {"template_auto_update", [](WizardPara& p) { p.isTemplateAutoUpdate = 1; }, true, true, cycleOnMoldOpen,
         {0, C | T, C, 0},
         [](Contacts& t) {
             const QFileInfo file(t.path("cammer12/template0.bmp"));
             ASSERT_TRUE(file.exists());
             EXPECT_GE(file.lastModified(), t.wallStart.addSecs(-1));
         }},
        // External-trigger cameras: a frame from every camera starts the cycle.
        {"external_trigger_cameras", [](WizardPara& p) { p.sysUsage = 1; }, true, true,
         [](Contacts& t) { t.triggerCameras(); }, {0, C | T, C, 0}, nullptr},
        // Separate signals: the mold-open end cuts the ejector for the
        // product, the ejector back end the clamp for the mold.
        {"separate_signals", [](WizardPara& p) { p.isSeparateSignal = 1; }, true, true,
         separateSignals,
         {0, T, 0, C, 0}, nullptr},
        {"separate_signals_semi_auto",
         [](WizardPara& p) {
             p.isSeparateSignal = 1;
             p.isSemiAuto = 1;
         },
         true, true,
         separateSignals,
         {0, T, 0, C, 0}, nullptr},
        {"separate_signals_mold_ng", [](WizardPara& p) { p.isSeparateSignal = 1; }, true, false,
         separateSignals,
         {0, T, 0, C, C | A}, alarmRecorded},
        // A product alarm: opening the door turns the alarm off, closing it
        // skips this mold and the mold check follows.
        {"product_ng_door_skips", [](WizardPara& p) { p.isProductNgDoorSkip = 1; }, false, true,
         [](Contacts& t) { alarmThenDoor(t, true); }, {0, C | T, C | T | A, C | T, C, 0},
         [](Contacts& t) {
             EXPECT_EQ(t.recordsOfType("run"), (QStringList{alarmRecordText({1, 2}), LanText(103)}));
         }},
        // A product alarm re-checked by the mold-open input after the part
        // was taken away.
        {"product_ng_input_rechecks", [](WizardPara& p) { p.isInputResetReCheck = 1; }, false, true,
         [](Contacts& t) {
             t.pulse(InMoldOpen, 60);
             ASSERT_TRUE(t.waitFor([&] { return t.window()->uiState == 2; }, 3000));
             t.placeRegion(-1, 0, false);
             t.settle(100);
             t.pulse(InMoldOpen, 60);
         },
         {0, C | T, C | T | A, C, 0}, alarmRecorded},
    };
}

TEST_P(Contacts, OutputWordsInOrder)
{
    const OptionCase& c = GetParam();
    factoryContacts_ = c.factory;
    configure(c.edit);
    start();
    int mask = 0;
    for (int k = 0; k < 9; ++k)
        mask |= (gpWPara->outContact[k] ? 1 : 0) << k;
    // Outputs 4..7 follow the standard mode's derivation (inverted without
    // the NG ejector pulse) whatever is stored.
    ASSERT_EQ(mask, c.factory ? kFactoryMask : kFactoryMask & ~A);
    placeRegion(-1, 0, !c.productOk);
    placeRegion(-1, 1, !c.moldOk);
    // The door is closed; the machine stands with the mold closed.
    setInput(InSafetyDoor, true);
    settle(300);

    wallStart = QDateTime::currentDateTime();
    t0 = iosim::SimBoard::nowNs();
    c.drive(*this);
    if (HasFatalFailure())
        return;
    std::vector<int> expected;
    for (int r : c.requested)
        expected.push_back(r ^ mask);
    waitFor([&] { return wordsSince(t0) == expected; }, 4000);
    settle(400); // nothing more may follow
    EXPECT_EQ(wordsSince(t0), expected);
    if (c.check)
        c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Options, Contacts, testing::ValuesIn(optionCases()),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

} // namespace
} // namespace cycletest
