#pragma once
// The full-screen start-up screen with its progress bar and text line, and
// the platform tests with which start-up decides whether to wait for network
// cards and cameras.

#include <QSplashScreen>
#include <QString>

class QDialog;
class QProgressBar;

class SplashFrame : public QSplashScreen {
    Q_OBJECT
public:
    // Builds and shows the splash screen.
    SplashFrame();
    // Clears g_splashframe when it points here.
    ~SplashFrame() override;

    // Advances the bar to step (0 to 100; the bar never goes back) and, when
    // text is not empty, shows text. Step 100 or more ends the progress
    // display; calls after that do nothing.
    void flushstep(int step, QString text);

    static QString getStyle();

    // The highest step shown so far.
    int currentStep() const { return maxStep_; }
    // False once the progress display has ended.
    bool progressShown() const { return page_ != nullptr; }

private:
    QProgressBar* bar_ = nullptr;
    QDialog* page_ = nullptr;
    int maxStep_ = 0;
};

// The splash screen of start-up; null until main makes it.
extern SplashFrame* g_splashframe;

// True when QT_QPA_PLATFORM_PLUGIN_PATH (first line) is exactly
// "/opt/Qt5.15.7/plugins/platforms".
bool isOpen_Env();
// True when XDG_SESSION_TYPE (first line) is exactly "x11".
bool isDesktop_Platform();
