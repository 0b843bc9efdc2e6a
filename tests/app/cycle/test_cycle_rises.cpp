// Every cut the monitor makes at an input edge is answered, with every input
// setting: the spare input standing in for input 0, 1 or 2, the two-sided
// modes, separate signals, multi-detection, OK/NG pulses and the input
// filter, the inputs rising together or one after another. Once the cycles
// they start are over the board shows the word the cycle published, and
// that word is the one at rest: nothing stays cut for an answer that never
// comes.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/window/ZaZoDadada.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace cycletest {
namespace {

struct SettingCase {
    const char* name;
    std::function<void(WizardPara&)> edit;
    int multiDetections = 0; // a multi-detection machine with this many rows
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class EveryCut : public CycleTest, public ::testing::WithParamInterface<SettingCase> {
protected:
    // All ten inputs at once, returning when the IO thread has them and a
    // pass of the poller has looked.
    void setInputs(int bits)
    {
        board_.setInputs(bits);
        ASSERT_TRUE(waitFor([&] {
            QMutexLocker lock(pMutexIO);
            return gDataIn == bits;
        }));
        const int passes = window()->passCount;
        ASSERT_TRUE(waitFor([&] { return window()->passCount >= passes + 2; }));
    }
};

TEST_P(EveryCut, EveryCutIsAnsweredWhateverTheInputsDo)
{
    const SettingCase& c = GetParam();
    configure([&](WizardPara& p) {
        c.edit(p);
        if (c.multiDetections > 0)
            multiDetectRows(p, c.multiDetections);
    });
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitFor([&] { return everyCutAnswered() && !out(OutClamp); })) << "at rest";
    const int rest = board_.outputs();

    constexpr int in0 = 1 << InMoldOpen, in1 = 1 << InSafetyDoor, in2 = 1 << InThimbleBack, in3 = 1 << InSpare;
    struct Pattern {
        const char* name;
        std::vector<int> words; // the inputs, one word after the other
    };
    const Pattern patterns[] = {
        {"inputs 1 and 4 together, then 3", {in0 | in3, in0 | in3 | in2, 0}},
        {"inputs 3 and 4 together after 1", {in0, in0 | in2 | in3, 0}},
        {"inputs 1, 3 and 4 together", {in0 | in2 | in3, 0}},
        {"inputs 1, 4, 3 apart", {in0, in0 | in3, in0 | in3 | in2, 0}},
        {"inputs 4, 1, 3 apart", {in3, in3 | in0, in3 | in0 | in2, 0}},
        {"the door, 1 and 4", {in1, in1 | in0, in1 | in0 | in3, in1 | in0 | in3 | in2, 0}},
    };
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        for (int word : p.words)
            setInputs(word);
        ASSERT_TRUE(waitFor([&] { return !w->countdownRunning() && w->uiState != 2; }, 5000));
        const int passes = w->passCount;
        ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 3 && !w->countdownRunning(); }));
        EXPECT_NE(w->uiState, 2) << "every check is OK";
        EXPECT_TRUE(waitFor([&] { return everyCutAnswered() && board_.outputs() == rest; }, 5000))
                << std::hex << "board shows 0x" << board_.outputs() << ", published 0x" << gDataOut << ", at rest 0x"
                << rest;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, EveryCut,
    ::testing::Values(SettingCase{"Standard", [](WizardPara&) {}},
                      SettingCase{"SpareForMoldOpen", [](WizardPara& p) { p.spareInSync = 1; }},
                      SettingCase{"SpareForDoor", [](WizardPara& p) { p.spareInSync = 2; }},
                      SettingCase{"SpareForEjectorBack", [](WizardPara& p) { p.spareInSync = 3; }},
                      SettingCase{"SemiAutoSpareForMoldOpen",
                                  [](WizardPara& p) {
                                      p.isSemiAuto = 1;
                                      p.spareInSync = 1;
                                  }},
                      SettingCase{"SemiAutoSpareForEjectorBack",
                                  [](WizardPara& p) {
                                      p.isSemiAuto = 1;
                                      p.spareInSync = 3;
                                  }},
                      SettingCase{"SeparateSignalsSemiAuto",
                                  [](WizardPara& p) {
                                      p.isSemiAuto = 1;
                                      p.isSeparateSignal = 1;
                                      p.spareInSync = 3;
                                  }},
                      SettingCase{"TwoColourLeft",
                                  [](WizardPara& p) {
                                      p.sysFunCfg = SysFunTwoColor;
                                      p.moldSide = 0;
                                      p.spareInSync = 3;
                                  }},
                      SettingCase{"TwoColourRight",
                                  [](WizardPara& p) {
                                      p.sysFunCfg = SysFunTwoColor;
                                      p.moldSide = 1;
                                      p.spareInSync = 3;
                                  }},
                      SettingCase{"TwoColourBoth",
                                  [](WizardPara& p) {
                                      p.sysFunCfg = SysFunTwoColor;
                                      p.moldSide = 2;
                                      p.spareInSync = 3;
                                  }},
                      SettingCase{"TurntableBothSpareForMoldOpen",
                                  [](WizardPara& p) {
                                      p.sysFunCfg = SysFunTurntable;
                                      p.moldSide = 2;
                                      p.spareInSync = 1;
                                  }},
                      SettingCase{"TurntableSemiAutoSpareForEjectorBack",
                                  [](WizardPara& p) {
                                      p.sysFunCfg = SysFunTurntable;
                                      p.moldSide = 0;
                                      p.isSemiAuto = 1;
                                      p.spareInSync = 3;
                                  }},
                      SettingCase{"MultiDetection", [](WizardPara&) {}, 3},
                      SettingCase{"OkNgPulsesSemiAuto",
                                  [](WizardPara& p) {
                                      p.isOkNgPulse = 1;
                                      p.isSemiAuto = 1;
                                      p.spareInSync = 3;
                                  }},
                      SettingCase{"FilterSpareForMoldOpen",
                                  [](WizardPara& p) {
                                      p.debounceTime = 1;
                                      p.spareInSync = 1;
                                  }},
                      SettingCase{"DoorTriggerSpareForDoor",
                                  [](WizardPara& p) {
                                      p.isDoorTrigger = 1;
                                      p.spareInSync = 2;
                                  }}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace cycletest
