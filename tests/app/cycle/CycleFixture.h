#pragma once
// The machine cycle end to end: the real main window, offscreen, in a
// temporary installation folder (the staged factory files and the simulated
// camera plug-in), with the simulated IO board on a pseudo-terminal driven by
// the program's own IO thread.
//
// Verdicts are made deterministic without templates: every camera serves one
// fixed picture (grey with a white square) and every used detection gets one
// white-area region over the square; its area limit decides OK (limit above
// the square's area) or NG (limit below it).
//
// The region editor (the alarm panel) is not part of this build: the fixture
// registers a small stand-in through the service hooks that answers alarms as
// the editor does (re-detect: states 3 -> 7, run again, CheckNG(true); skip:
// states 3 -> 4, CheckNG(true), record).

#include "TempInstall.h"

#include "iosim/SimBoard.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class WizardPara;
class ZaZoDadada;

namespace cycletest {

class CycleTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Edits the stored parameter set (a plain standard machine with product
    // and mold detection, delays 0.2 s and 0.3 s, no options) before the
    // window is made.
    void configure(const std::function<void(WizardPara&)>& edit);
    // For `configure`: a multi-detection machine with `count` detections on
    // IO rows 0.., every row on the first trigger input, delays 0.1 s.
    static void multiDetectRows(WizardPara& p, int count);
    // Makes the window with `cameras` simulated cameras, gives every used
    // detection its region (all OK) and starts the IO thread.
    ZaZoDadada* start(int cameras = 2);
    ZaZoDadada* window() const { return window_.get(); }

    // Verdict of camera c (-1: every camera) for detection d (-1: every one).
    void setVerdict(int c, int d, bool ok);
    // Region 0 of detection d on camera c (-1: every camera) over the white
    // square of the picture (the engine finds more white than its limit:
    // NG) or over bare background (OK).
    void placeRegion(int c, int d, bool overSquare);
    // The door closed, the mold check failing on every camera (the part
    // left in the mold): one cycle, up to its alarm (false: none came).
    bool raiseMoldAlarm();
    // Without the region editor: the alarm-panel hooks are left unset, as in
    // a program built without it.
    void withoutAlarmPanel();
    // Region output number (0..3) of region 0 on every camera.
    void setRegionOutput(int output);

    // Runs the event loop until `condition` holds (true) or `ms` passed.
    bool waitFor(const std::function<bool()>& condition, int ms = 3000);
    void settle(int ms);

    // Board inputs; return the monotonic time of the change (ns). Each
    // returns once the IO thread has the new level (see waitInputTaken); a
    // pulse lasts at least `ms` and until the IO thread saw it.
    int64_t setInput(int ch, bool on);
    int64_t pulse(int ch, int ms = 60);
    void waitInputTaken(int ch, bool on);
    // Every cut the IO thread made at an input edge is answered and the
    // board shows the word the cycle published: nothing is held for an
    // answer that does not come.
    bool everyCutAnswered() const;
    // Output bit ch as the board applied it.
    bool out(int ch) const { return (board_.outputs() >> ch) & 1; }
    bool waitOut(int ch, bool on, int ms = 3000);
    // Time of the first output word from `fromNs` on whose bit ch is `on`
    // (-1: none), among the words the board received (firstWord), among the
    // words the program published (firstPublished), or in `words`.
    int64_t firstWord(int64_t fromNs, int ch, bool on) const;
    int64_t firstPublished(int64_t fromNs, int ch, bool on) const;
    static int64_t firstWordIn(const std::vector<iosim::OutputWord>& words, int64_t fromNs, int ch, bool on);
    // The output words as the board received them. The board stamps the
    // words of one read with the read's time; here the later ones of such a
    // batch are moved a nanosecond apart, in order, so that a word's time
    // names that word alone: searching on from the time of a word finds
    // nothing that went before it.
    std::vector<iosim::OutputWord> boardWords() const;
    // The output words the board applied from `fromNs` on, starting with the
    // one in effect then, repeats of the same word folded into one.
    std::vector<int> wordsSince(int64_t fromNs) const;
    // Milliseconds between two monotonic stamps.
    static double ms(int64_t fromNs, int64_t toNs) { return double(toNs - fromNs) / 1e6; }

    // Rows (remarks, type) of RECORD.db, written through first.
    QList<QPair<QString, QString>> records();
    QStringList recordsOfType(const QString& type);
    // A list key of count.ini (eight values) and a single key.
    QList<int> countList(const QString& key);
    int countValue(const QString& key);

    // The picture the cameras serve (cameraSize_: grey, the white square at
    // its top left).
    void writeCameraConfig(int cameras);
    QSize cameraSize_{320, 240};
    // Marks camera c (0-based) lost or back through the plug-in's control file.
    void setCameraLost(int c, bool lost);

    // Service-hook events seen.
    struct Events {
        int periodStart = 0;
        int periodFinish = 0;
        int alarmStart = 0;
        int alarmEndPending = 0;
        int editorOpened = 0;
        int editorRestart = 0;
        int reDetect = 0;
        int skipMold = 0;
        QList<QPair<int, int>> clearMethods;
    } events;

    // Keep the output contact types of the factory parameter set (alarm
    // and outputs 4..7 inverted) instead of making every contact normal.
    bool factoryContacts_ = false;
    int factoryOutContact_[9] = {};
    bool factoryContactsKnown_ = false;

    iosim::SimBoard board_;
    // The output words the program published since start(), in order, each
    // stamped when ControlPort::IOFlashOut published it: when the cycle asked
    // for it, before the IO thread, the line and the board add lateness of
    // their own (stamps kept distinct as in boardWords()).
    std::vector<iosim::OutputWord> published_;
    std::unique_ptr<ZaZoDadada> window_;
    int cameras_ = 2;
};

// Text of the "run" record of an alarm of the given cameras (1-based).
QString alarmRecordText(const QList<int>& cameras);

} // namespace cycletest
