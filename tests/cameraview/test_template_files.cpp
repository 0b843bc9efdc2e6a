// Template and ignore-mask files: exact formats (depth, palette, size),
// round trips through the files at odd widths, which files are accepted,
// the default reference template, and template re-sampling.
#include "ViewFixture.h"

#include "detect/DetectGlobals.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>

using viewtest::ViewFixture;

namespace {

uchar patternValue(int x, int y)
{
    return uchar((x * 7 + y * 13) & 0xff);
}

// Bits per pixel from a BMP file's header.
int bmpBits(const QByteArray& file)
{
    if (file.size() < 30 || !file.startsWith("BM"))
        return -1;
    return uchar(file[28]) | (uchar(file[29]) << 8);
}

QImage greyImage(int w, int h, uchar (*value)(int, int))
{
    QImage image(w, h, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgb(i, i, i));
    image.setColorTable(table);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, value(x, y));
    return image;
}

// While it lives, files of this process cannot grow beyond `bytes` (as on a
// full disk): writes past the limit fail with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

class TemplateFilesTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        for (int d = 1; d <= 2; ++d)
            QDir().mkpath(path(QStringLiteral("cammer1%1").arg(d)));
    }

    // A grey camera showing the pattern at w x h.
    CammerWidget* patternView(int w, int h)
    {
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = patternValue(x, y);
                picture.setPixel(x, y, qRgb(v, v, v));
            }
        QDir().mkpath(path("pics"));
        EXPECT_TRUE(picture.save(path("pics/pattern.png")));
        setCameras({plainCamera("SIMTPL-0001", w, h, path("pics/pattern.png"))});
        return makeView(0);
    }
};

TEST_F(TemplateFilesTest, GreyTemplateOfOddWidthRoundTripsAsIndexedBmp)
{
    CammerWidget* view = patternView(63, 47);
    ASSERT_TRUE(view->isOpen);
    ASSERT_TRUE(view->UpdateImage());
    view->SaveReTrainImage(1);

    const int n = view->frameBytes;
    EXPECT_EQ(std::memcmp(view->checkFrame, view->rawFrame, size_t(n)), 0);
    EXPECT_EQ(std::memcmp(view->displayFrame, view->rawFrame, size_t(n)), 0);
    EXPECT_EQ(std::memcmp(view->templates[1][0], view->rawFrame, size_t(n)), 0);
    EXPECT_EQ(view->templateCount[1], 1);

    const QByteArray file = readFile("cammer12/template0.bmp");
    EXPECT_EQ(bmpBits(file), 8);
    const QImage image(path("cammer12/template0.bmp"));
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.size(), QSize(63, 47));
    ASSERT_EQ(image.colorCount(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(image.color(i), qRgb(i, i, i)) << i;
    for (int y = 0; y < 47; ++y)
        for (int x = 0; x < 63; ++x)
            ASSERT_EQ(image.pixelIndex(x, y), patternValue(x, y)) << x << "," << y;

    // A new view of the camera loads it back unchanged.
    CammerWidget* again = makeView(0);
    ASSERT_TRUE(again->isOpen);
    EXPECT_EQ(again->templateUsed[1][0], 1);
    EXPECT_EQ(again->templateCount[1], 1);
    EXPECT_EQ(std::memcmp(again->templates[1][0], view->rawFrame, size_t(n)), 0);
}

TEST_F(TemplateFilesTest, ColourTemplateIsTwentyFourBitWithTrueColours)
{
    gisColor = 1;
    QImage picture(33, 21, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    for (int y = 0; y < 21; ++y)
        for (int x = 20; x < 33; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    QDir().mkpath(path("pics"));
    ASSERT_TRUE(picture.save(path("pics/two.png")));
    setCameras({plainCamera("SIMTPL-0001", 33, 21, path("pics/two.png"))});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    ASSERT_TRUE(view->UpdateImage());
    view->SaveReTrainImage(0);

    QDir().mkpath(path("cammer11"));
    view->SaveReTrainImage(0);
    EXPECT_EQ(bmpBits(readFile("cammer11/template0.bmp")), 24);
    const QImage image(path("cammer11/template0.bmp"));
    ASSERT_EQ(image.size(), QSize(33, 21));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(32, 20)), QColor(0, 0, 255));

    CammerWidget* again = makeView(0);
    ASSERT_TRUE(again->isOpen);
    EXPECT_EQ(again->templateUsed[0][0], 1);
    EXPECT_EQ(std::memcmp(again->templates[0][0], view->rawFrame, size_t(view->frameBytes)), 0);
}

TEST_F(TemplateFilesTest, OnlyFilesOfTheFrameSizeAndDepthAreTaken)
{
    gTempNum = 3;
    // slot 0: 24-bit on a grey camera; slot 1: right; slot 2: one pixel too
    // wide; slot 3: right but beyond the slot count.
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(Qt::white);
    ASSERT_TRUE(colour.save(path("cammer11/template0.bmp")));
    ASSERT_TRUE(greyImage(40, 30, patternValue).save(path("cammer11/template1.bmp")));
    ASSERT_TRUE(greyImage(41, 30, patternValue).save(path("cammer11/template2.bmp")));
    ASSERT_TRUE(greyImage(40, 30, patternValue).save(path("cammer11/template3.bmp")));
    QDir().mkpath(path("cammer11"));
    setCameras({plainCamera("SIMTPL-0001", 40, 30)});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);

    ASSERT_EQ(view->templates[0].size(), 3u);
    EXPECT_EQ(view->templateCount[0], 2);
    EXPECT_EQ(view->templateUsed[0], (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(view->templates[0][2], nullptr);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(view->templates[0][1][y * 40 + x], patternValue(x, y));
            // Default reference: bright where 10 <= x <= 30 and 7 <= y <= 21.
            const uchar expected = (x >= 10 && x <= 30 && y >= 7 && y <= 21) ? 255 : 0;
            ASSERT_EQ(view->templates[0][0][y * 40 + x], expected) << x << "," << y;
        }
}

TEST_F(TemplateFilesTest, ColourCameraRefusesEightBitTemplateAndFillsAllFourBytes)
{
    gisColor = 1;
    QDir().mkpath(path("cammer11"));
    ASSERT_TRUE(greyImage(40, 30, patternValue).save(path("cammer11/template0.bmp")));
    setCameras({plainCamera("SIMTPL-0001", 40, 30)});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    EXPECT_EQ(view->templateCount[0], 1);
    const uchar* t = view->templates[0][0];
    const int inside = (15 * 40 + 20) * 4;
    EXPECT_EQ(t[inside] + t[inside + 1] + t[inside + 2] + t[inside + 3], 4 * 255);
    EXPECT_EQ(t[0] + t[1] + t[2] + t[3], 0);
}

TEST_F(TemplateFilesTest, IgnoreMaskRoundTripsAndUnsuitableFilesAreRefused)
{
    CammerWidget* view = patternView(63, 47);
    ASSERT_TRUE(view->isOpen);
    for (int i = 0; i < view->pixelCount; ++i)
        view->ignoreMasks[1][i] = (i % 63) == 5 || (i / 63) == 40 ? 255 : 0;
    view->SaveIgnorePoint(1);
    EXPECT_EQ(bmpBits(readFile("cammer12/ignorepoint.bmp")), 8);
    const QImage saved(path("cammer12/ignorepoint.bmp"));
    ASSERT_EQ(saved.format(), QImage::Format_Indexed8);
    ASSERT_EQ(saved.colorCount(), 256);
    EXPECT_EQ(saved.color(255), qRgb(255, 255, 255));
    EXPECT_EQ(saved.pixelIndex(5, 0), 255);
    EXPECT_EQ(saved.pixelIndex(6, 0), 0);
    EXPECT_EQ(saved.pixelIndex(62, 40), 255);

    // Detection 0 (cammer11): a 24-bit picture of the right size is refused
    // with a log line.
    QImage colour(63, 47, QImage::Format_RGB32);
    colour.fill(Qt::white);
    ASSERT_TRUE(colour.save(path("cammer11/ignorepoint.bmp")));
    CammerWidget* again = makeView(0);
    ASSERT_TRUE(again->isOpen);
    EXPECT_EQ(std::memcmp(again->ignoreMasks[1], view->ignoreMasks[1], size_t(view->pixelCount)), 0);
    for (int i = 0; i < again->pixelCount; ++i)
        ASSERT_EQ(again->ignoreMasks[0][i], 0);
    EXPECT_EQ(messages().filter("cammer11/ignorepoint.bmp").size(), 1) << messages().join("\n").toStdString();

    // Wrong size: refused too.
    ASSERT_TRUE(greyImage(62, 47, patternValue).save(path("cammer11/ignorepoint.bmp")));
    CammerWidget* third = makeView(0);
    for (int i = 0; i < third->pixelCount; ++i)
        ASSERT_EQ(third->ignoreMasks[0][i], 0);
    EXPECT_EQ(messages().filter("cammer11/ignorepoint.bmp").size(), 2);
}

TEST_F(TemplateFilesTest, ResamplingWithoutFolderKeepsTheMemoryCopy)
{
    CammerWidget* view = patternView(40, 30);
    ASSERT_TRUE(view->isOpen);
    ASSERT_TRUE(view->UpdateImage());
    QDir(path("cammer11")).removeRecursively();
    view->SaveReTrainImage(0);
    EXPECT_FALSE(QFile::exists(path("cammer11/template0.bmp")));
    EXPECT_EQ(std::memcmp(view->templates[0][0], view->rawFrame, size_t(view->frameBytes)), 0);
    EXPECT_FALSE(messages().filter("template0.bmp").isEmpty());
}

TEST_F(TemplateFilesTest, FailedWriteKeepsThePreviousFileWhole)
{
    CammerWidget* view = patternView(63, 47);
    ASSERT_TRUE(view->isOpen);
    ASSERT_TRUE(view->UpdateImage());
    for (int i = 0; i < view->pixelCount; ++i)
        view->ignoreMasks[1][i] = (i % 3) == 0 ? 255 : 0;

    struct Case {
        const char* file;
        std::function<void()> change;  // new content in memory
        std::function<void()> save;
    };
    const Case cases[] = {
        {"cammer12/template0.bmp", [&] { std::memset(view->rawFrame, 200, size_t(view->frameBytes)); },
         [&] { view->SaveReTrainImage(1); }},
        {"cammer12/ignorepoint.bmp", [&] { std::memset(view->ignoreMasks[1], 0, size_t(view->pixelCount)); },
         [&] { view->SaveIgnorePoint(1); }},
    };
    for (const Case& c : cases)
        c.save();
    for (const Case& c : cases) {
        const QByteArray before = readFile(c.file);
        ASSERT_GT(before.size(), 3000) << c.file;  // 63 x 47 at 8 bits plus the palette
        c.change();
        {
            FileSizeLimit full(1024);
            c.save();
        }
        EXPECT_EQ(readFile(c.file), before) << c.file;
        EXPECT_FALSE(messages().filter(QString("cannot write ./") + c.file).isEmpty()) << c.file;
        EXPECT_EQ(QDir(path("cammer12")).entryList(QDir::Files), (QStringList{"ignorepoint.bmp", "template0.bmp"}))
            << "no temporary file is left behind";
    }
    // The memory copy of the new template is kept, and a later write succeeds.
    EXPECT_EQ(view->templates[1][0][0], 200);
    view->SaveReTrainImage(1);
    EXPECT_EQ(QImage(path("cammer12/template0.bmp")).pixelIndex(0, 0), 200);
}

// A factory installation has no template files: the engine keeps its default
// reference, but the template page counts no template and shows the live
// picture (kept live) until the detection is sampled; a template file on disk
// or a sample ends that.
TEST_F(TemplateFilesTest, WithoutTemplateFilesTheTemplatePageShowsTheLivePicture)
{
    QDir().mkpath(path("cammer11"));
    ASSERT_TRUE(greyImage(40, 30, patternValue).save(path("cammer11/template0.bmp")));
    writePicture("pics/grey.png", QColor(90, 90, 90), 40, 30);
    setCameras({plainCamera("SIMTPL-0001", 40, 30, path("pics/grey.png"))});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);

    struct Case {
        int detect;
        bool standIn;
        int counted, onFile;
    };
    for (const Case c : {Case{0, false, 1, 1}, Case{1, true, 1, 0}}) {
        EXPECT_EQ(view->templateStandIn[c.detect], c.standIn) << c.detect;
        EXPECT_EQ(view->templateCount[c.detect], c.counted) << c.detect << ": the engine's count";
        EXPECT_EQ(view->templatesOnFile(c.detect), c.onFile) << c.detect;
    }

    // The template page of detection 2 follows the camera; that of
    // detection 1 keeps its template.
    host.source = 0;
    for (const Case c : {Case{0, false, 1, 1}, Case{1, true, 1, 0}}) {
        host.edit = c.detect;
        std::memset(view->displayFrame, 7, size_t(view->frameBytes));
        ASSERT_TRUE(view->UpdateImage());
        EXPECT_EQ(view->displayFrame[0] == 90, c.standIn) << c.detect;
        EXPECT_EQ(view->displayFrame[0] == 7, !c.standIn) << c.detect;
    }

    view->SaveReTrainImage(1);
    EXPECT_FALSE(view->templateStandIn[1]);
    EXPECT_EQ(view->templatesOnFile(1), 1);
    EXPECT_EQ(view->templateCount[1], 1) << "slot 0 was counted already";
    std::memset(view->displayFrame, 7, size_t(view->frameBytes));
    ASSERT_TRUE(view->UpdateImage());
    EXPECT_EQ(view->displayFrame[0], 7) << "the sampled template stays on the page";
    EXPECT_FALSE(makeView(0)->templateStandIn[1]) << "the sample is on file";
}
