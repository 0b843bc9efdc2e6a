// Splash screen and platform test.
#include "toolkit/SplashFrame.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>

#include <optional>

namespace {

QLabel* loadLabel(SplashFrame& s) { return s.findChild<QLabel*>("loadlabel"); }
QProgressBar* bar(SplashFrame& s) { return s.findChild<QProgressBar*>("progressbar"); }

TEST(SplashFrame, BuildsAndShowsTheProgressPage)
{
    SplashFrame splash;
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.objectName(), "splashframe");
    // Placed at the origin over the whole screen (the page's layout margin may
    // add a few pixels).
    EXPECT_EQ(splash.pos(), QPoint(0, 0));
    EXPECT_GE(splash.width(), 1920);
    EXPECT_GE(splash.height(), 1080);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.styleSheet(), SplashFrame::getStyle());
    ASSERT_NE(loadLabel(splash), nullptr);
    EXPECT_EQ(loadLabel(splash)->text(), QString::fromUtf8("程序加载中.."));
    ASSERT_NE(bar(splash), nullptr);
    EXPECT_EQ(bar(splash)->value(), 0);
    EXPECT_EQ(bar(splash)->size(), QSize(500, 50));
    auto* page = splash.findChild<QDialog*>("progressdialog");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->size(), QSize(1920, 1080));
    EXPECT_TRUE(SplashFrame::getStyle().contains(
        "QDialog#progressdialog{border-image: url(./images/background.png);border-width: 1px;}"));
}

TEST(SplashFrame, StepsNeverGoBackAndEmptyTextKeepsTheLine)
{
    SplashFrame splash;
    struct Step { int step; const char* text; int bar; const char* shown; };
    const Step steps[] = {
        {0, "启动...", 0, "启动..."},
        {50, "相机等待完毕...", 50, "相机等待完毕..."},
        {40, "", 50, "相机等待完毕..."},
        {30, "later", 50, "later"},
        {-5, "", 50, "later"},
        {71, "", 71, "later"},
    };
    for (const Step& s : steps) {
        splash.flushstep(s.step, QString::fromUtf8(s.text));
        EXPECT_EQ(bar(splash)->value(), s.bar) << "step " << s.step;
        EXPECT_EQ(loadLabel(splash)->text(), QString::fromUtf8(s.shown)) << "step " << s.step;
        EXPECT_EQ(splash.currentStep(), s.bar);
    }
}

TEST(SplashFrame, FinalStepEndsTheDisplayAndLaterCallsDoNothing)
{
    for (int last : {100, 150}) {
        SplashFrame splash;
        splash.flushstep(60, "x");
        splash.flushstep(last, "done");
        EXPECT_FALSE(splash.progressShown());
        EXPECT_EQ(bar(splash), nullptr);
        EXPECT_EQ(loadLabel(splash), nullptr);
        EXPECT_EQ(splash.findChild<QDialog*>("progressdialog"), nullptr);
        EXPECT_EQ(splash.currentStep(), 100);
        splash.flushstep(100, "again");
        splash.flushstep(20, "");
        EXPECT_EQ(splash.currentStep(), 100);
    }
}

TEST(SplashFrame, GlobalPointerIsClearedWhenTheSplashGoes)
{
    auto* splash = new SplashFrame;
    g_splashframe = splash;
    splash->flushstep(100, "complete");
    delete splash;
    EXPECT_EQ(g_splashframe, nullptr);
}

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            saved_ = qgetenv(name);
    }
    ~EnvGuard()
    {
        if (saved_)
            qputenv(name_, *saved_);
        else
            qunsetenv(name_);
    }
    void set(const char* value)
    {
        if (value)
            qputenv(name_, value);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

TEST(PlatformTest, PanelPathIsJudgedByItsFirstLineExactly)
{
    EnvGuard env("QT_QPA_PLATFORM_PLUGIN_PATH");
    struct Case { const char* value; bool expected; };
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"/opt/Qt5.15.7/plugins/platforms", true},
        {"/opt/Qt5.15.7/plugins/platforms/", false},
        {"/opt/qt5.15.7/plugins/platforms", false},
        {" /opt/Qt5.15.7/plugins/platforms", false},
        {"/opt/Qt5.15.7/plugins/platforms\n/usr/lib", true},
        {"/usr/lib\n/opt/Qt5.15.7/plugins/platforms", false},
    };
    for (const Case& c : cases) {
        env.set(c.value);
        EXPECT_EQ(isOpen_Env(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(PlatformTest, DesktopSessionIsX11Only)
{
    EnvGuard env("XDG_SESSION_TYPE");
    struct Case { const char* value; bool expected; };
    const Case cases[] = {{nullptr, false}, {"x11", true}, {"X11", false}, {"wayland", false},
                          {"x11\ntty", true}};
    for (const Case& c : cases) {
        env.set(c.value);
        EXPECT_EQ(isDesktop_Platform(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

} // namespace
