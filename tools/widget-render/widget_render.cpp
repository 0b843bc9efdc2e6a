// Renders toolkit widgets to PNG files in the languages asked for, so their
// look can be checked by eye. Run it in an installation folder (it reads
// ./images/ like the program); render.sh runs it under Xvfb 1920x1080.
//
//   mold_widget_render --out DIR [--lang 0,1] [--stand-in-images] [widget ...]
//
// Without widget names every widget is rendered. Output: DIR/<widget>-<lang>.png.

#include "app/lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/DialogFrame.h"
#include "toolkit/FloatSlider.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/SplashFrame.h"
#include "toolkit/ToolkitGlobals.h"
#include "toolkit/WaitDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextStream>

#include <functional>
#include <map>

namespace {

const char* const kLangSuffix[] = {"zh", "en", "tw", "ja"};

// Texts the widgets take from the text table, for when the table is not
// filled (languages 0 and 1 only).
void fillFallbackTexts()
{
    struct Entry { int n; const char* zh; const char* en; };
    const Entry entries[] = {
        {121, "确定", "Confirm"},
        {122, "是", "YES"},
        {123, "否", "NO"},
        {124, "取消", "Cancel"},
        {209, "关闭电源", "Shut Down"},
        {657, "警告：相机通讯异常，请关机尝试拔插\n接口后开机重试！", "camera disconnect"},
    };
    for (const Entry& e : entries) {
        if (gaLanStr[e.n][0].isEmpty())
            gaLanStr[e.n][0] = QString::fromUtf8(e.zh);
        if (gaLanStr[e.n][1].isEmpty())
            gaLanStr[e.n][1] = QString::fromUtf8(e.en);
    }
}

void savePixmap(const QPixmap& pixmap, const QString& file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    pixmap.save(file, "PNG");
}

// Plain stand-in pictures for an installation folder without ./images/.
void writeStandInImages()
{
    QDir().mkpath("images");
    auto write = [](const QString& name, const QSize& size, const std::function<void(QPainter&)>& draw) {
        const QString file = "images/" + name;
        if (QFile::exists(file))
            return;
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        image.save(file, "PNG");
    };
    write("background.png", QSize(1920, 1080), [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 1080);
        g.setColorAt(0, QColor(34, 52, 78));
        g.setColorAt(1, QColor(12, 20, 34));
        p.fillRect(0, 0, 1920, 1080, g);
    });
    write("wait.png", QSize(64, 64), [](QPainter& p) {
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(32, 32);
            p.rotate(45 * i);
            p.setBrush(QColor(52, 152, 219, 60 + 24 * i));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(0, -22), 6, 6);
            p.restore();
        }
    });
    write("error.png", QSize(40, 40), [](QPainter& p) {
        p.setPen(QPen(QColor(231, 76, 60), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 8, 32, 32);
        p.drawLine(32, 8, 8, 32);
    });
    write("hide.png", QSize(25, 35), [](QPainter& p) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(20, 5), QPoint(5, 17), QPoint(20, 30)}));
    });
    write("show.png", QSize(25, 35), [](QPainter& p) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(5, 5), QPoint(20, 17), QPoint(5, 30)}));
    });
    write("slideru.png", QSize(20, 20), [](QPainter& p) { p.fillRect(0, 0, 20, 20, QColor(90, 49, 255)); });
    write("sliderd.png", QSize(20, 20), [](QPainter& p) { p.fillRect(0, 0, 20, 20, Qt::white); });
    write("slidert.png", QSize(25, 35), [](QPainter& p) {
        p.setBrush(QColor(193, 204, 208));
        p.setPen(QPen(Qt::darkGray, 1));
        p.drawRoundedRect(1, 1, 23, 33, 3, 3);
    });
    write("CheckBox1.png", QSize(32, 32), [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(3, 3, 26, 26);
    });
    write("CheckBox2.png", QSize(32, 32), [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(3, 3, 26, 26);
        p.setPen(QPen(QColor(139, 195, 74), 4));
        p.drawPolyline(QPolygon({QPoint(8, 16), QPoint(14, 23), QPoint(25, 9)}));
    });
}

// A settings-style framed dialog with some content, as the network dialogs
// build them.
class SampleFrameDialog : public CComp_DialogFrame {
public:
    explicit SampleFrameDialog(int lan)
        : CComp_DialogFrame(lan == 0 ? QStringLiteral("网络设置") : QStringLiteral("Network settings"),
                            nullptr)
    {
        auto* cancel = new QPushButton(lan == 0 ? QStringLiteral("取消") : QStringLiteral("Cancel"));
        cancel->setFixedSize(lan == 0 ? 100 : 130, 50);
        cancel->setStyleSheet("outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;");
        addTitleWgt(cancel);

        auto* form = new QGridLayout(contentWidget);
        form->setContentsMargins(20, 20, 20, 20);
        form->setSpacing(16);
        const QStringList labels = lan == 0
            ? QStringList{"网卡", "地址", "子网掩码", "网关"}
            : QStringList{"Card", "Address", "Netmask", "Gateway"};
        const QStringList values = {"", "192.168.1.20", "255.255.255.0", "192.168.1.1"};
        auto* card = new QComboBox;
        card->addItems({"eth0", "eth1", "wlan0"});
        setStyleCombobox(card, new QStyledItemDelegate(card), "");
        form->addWidget(new QLabel(labels[0]), 0, 0);
        form->addWidget(card, 0, 1);
        for (int i = 1; i < 4; ++i) {
            form->addWidget(new QLabel(labels[i]), i, 0);
            form->addWidget(new QLineEdit(values[i]), i, 1);
        }
        auto* dhcp = new QCheckBox(lan == 0 ? QStringLiteral("自动获取地址") : QStringLiteral("DHCP"));
        dhcp->setChecked(true);
        form->addWidget(dhcp, 4, 1);
        auto* apply = new QPushButton(lan == 0 ? QStringLiteral("应用") : QStringLiteral("Apply"));
        apply->setFixedSize(200, 60);
        form->addWidget(apply, 5, 1, Qt::AlignLeft);
        form->setRowStretch(6, 1);
        form->setColumnStretch(1, 1);

        setFixedSize(1000, 800);
        setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
        setDefaultWgt(this, "");
    }
};

using Renderer = std::function<QPixmap(int lan)>;

std::map<QString, Renderer> renderers()
{
    std::map<QString, Renderer> r;
    r["warnbox"] = [](int lan) {
        WarnBox box(nullptr);
        box.setText(lan == 0 ? QStringLiteral("参数已保存，重启后生效") : QStringLiteral("Saved, takes effect\nafter a restart"));
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["choosebox"] = [](int lan) {
        ChooseBox box(nullptr, 750, 370);
        box.setText(lan == 0 ? QStringLiteral("确定要恢复出厂设置吗？") : QStringLiteral("Restore factory settings?"));
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["lostcamera"] = [](int) {
        LostCameraWarnBox box(nullptr);
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["productalarm"] = [](int) {
        ProductAlarmWarnBox box(nullptr);
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["calinum"] = [](int lan) {
        ChooseCaliNumWidget box(nullptr);
        box.setText(lan == 0 ? QStringLiteral("校准点数") : QStringLiteral("Calibration points"));
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["modifytime"] = [](int) {
        ModifyTimeWidget box(nullptr);
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["dialogframe"] = [](int lan) {
        SampleFrameDialog dialog(lan);
        dialog.show();
        QCoreApplication::processEvents();
        return dialog.grab();
    };
    r["splash"] = [](int lan) {
        SplashFrame splash;
        splash.flushstep(60, lan == 0 ? QStringLiteral("加载应用程序...") : QStringLiteral("Loading the application..."));
        return splash.grab();
    };
    r["waitdialog"] = [](int) {
        CComp_DiaWait dialog([] {}, nullptr);
        dialog.show();
        QCoreApplication::processEvents();
        // Over a dark backdrop, since the dialog itself is transparent.
        QPixmap out(dialog.size());
        out.fill(QColor(110, 110, 110));
        QPainter p(&out);
        p.drawPixmap(0, 0, dialog.grab());
        p.end();
        dialog.hide();
        return out;
    };
    r["textpopup"] = [](int) {
        TextShowWidget popup(nullptr);
        popup.textBrowser->append("PING 192.168.1.1 (192.168.1.1) 56(84) bytes of data.");
        for (int i = 1; i <= 4; ++i)
            popup.textBrowser->append(QString("64 bytes from 192.168.1.1: icmp_seq=%1 ttl=64 time=0.4%1 ms").arg(i));
        popup.show();
        QCoreApplication::processEvents();
        return popup.grab();
    };
    r["floatslider"] = [](int) {
        QWidget backdrop;
        backdrop.setStyleSheet("background-color:#202020;");
        backdrop.resize(1040, 75);
        auto* zoom = new FloatSlider(&backdrop);
        zoom->setGeometry(20, 20, 1000, 35);
        zoom->scale = 100;
        zoom->slider->setRange(100, 500);
        backdrop.show();
        zoom->setValue(2.5f);
        QCoreApplication::processEvents();
        return backdrop.grab();
    };
    r["buttons"] = [](int lan) {
        QWidget backdrop;
        backdrop.setStyleSheet("QWidget#backdrop{background-color:#101820;}");
        backdrop.setObjectName("backdrop");
        backdrop.resize(1000, 160);
        const QString texts[] = {LanText(121, lan), LanText(122, lan), LanText(124, lan)};
        int x = 20;
        for (int style : {3, 4, 1}) {
            auto* b = new ColorButton(texts[(x / 240) % 3], &backdrop, style);
            b->setGeometry(x, 20, 220, 100);
            x += 240;
        }
        auto* checked = new ColorButton(LanText(123, lan), &backdrop, 3);
        checked->setCheckable(true);
        checked->setChecked(true);
        checked->setGeometry(x, 20, 220, 100);
        auto* combo = new ComboBox(&backdrop);
        combo->addItems({" 4 ", " 9 ", " 25 "});
        combo->setGeometry(20, 125, 200, 30);
        backdrop.show();
        QCoreApplication::processEvents();
        return backdrop.grab();
    };
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString out = "widget-render";
    QList<int> languages = {0, 1};
    bool standIn = false;
    QStringList names;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--lang" && i + 1 < args.size()) {
            languages.clear();
            for (const QString& l : args[++i].split(',', Qt::SkipEmptyParts))
                languages << qBound(0, l.toInt(), 3);
        } else if (args[i] == "--stand-in-images") {
            standIn = true;
        } else if (args[i] == "--list") {
            for (const auto& r : renderers())
                QTextStream(stdout) << r.first << "\n";
            return 0;
        } else {
            names << args[i];
        }
    }

    if (standIn)
        writeStandInImages();
    QString error;
    if (!FillLanguageTable(&error))
        QTextStream(stderr) << "text table not filled (" << error << "); using stand-in texts\n";
    fillFallbackTexts();

    QPixmap background("./images/background.png");
    gpPixmapBG = &background;
    gShowW = 1920;
    gShowH = 1080;

    const auto all = renderers();
    if (names.isEmpty())
        for (const auto& r : all)
            names << r.first;

    int failures = 0;
    for (int lan : languages) {
        gLan = lan;
        for (const QString& name : names) {
            auto it = all.find(name);
            if (it == all.end()) {
                QTextStream(stderr) << "unknown widget: " << name << "\n";
                ++failures;
                continue;
            }
            const QString file = QString("%1/%2-%3.png").arg(out, name, kLangSuffix[lan]);
            savePixmap(it->second(lan), file);
            QTextStream(stdout) << file << "\n";
        }
    }
    gpPixmapBG = nullptr;
    return failures ? 1 : 0;
}
