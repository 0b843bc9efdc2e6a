#include "EngineFixture.h"

#include "detect/DetectGlobals.h"
#include "detect/DetectedRoiCache.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

void EngineTest::SetUp()
{
    moldtest::TempInstallTest::SetUp();
    para = WizardPara();
    para.motionCorrect = -1;
    para.filterSize = 3;
    para.alarmArea = 100;
    para.minSpot = 3;
    para.colorMinArea = 0;
    para.colorMaxArea = 1000;
    para.maxOffset = 50;
    for (int& e : para.detectEnable)
        e = 0;
    para.detectEnable[0] = 1;
    para.detectEnable[1] = 1;
    gpWPara = &para;
    model = std::make_unique<CammerSingleton>(0);
    data = std::make_unique<CameraViewData>();
    records.clear();
    CammerRecong::setRecordSink([this](const QString& text, const QString& type) {
        records << type + QStringLiteral(": ") + text;
    });
    CammerRecong::setRunDetectSource({});
    DetectedRoiCache::instance().clear();
}

void EngineTest::TearDown()
{
    engine.reset();
    CammerRecong::setRecordSink({});
    CammerRecong::setRunDetectSource({});
    gpWPara = nullptr;
    gisColor = 0;
    gisGrayHue = 1;
    gTempNum = 10;
    moldtest::TempInstallTest::TearDown();
}

void EngineTest::makeCamera(int w, int h, bool colour, int templateSlots)
{
    gisColor = colour ? 1 : 0;
    gisGrayHue = 1;
    gTempNum = templateSlots;
    ASSERT_TRUE(data->allocate(w, h, colour, 8, templateSlots));
    data->editModel = model.get();
}

void EngineTest::setTemplate(int g, int k, const cv::Mat& img)
{
    ASSERT_LT(k, static_cast<int>(data->templates[g].size()));
    setFrame(data->templates[g][static_cast<size_t>(k)], img);
    if (!data->templateUsed[g][static_cast<size_t>(k)]) {
        data->templateUsed[g][static_cast<size_t>(k)] = 1;
        ++data->templateCount[g];
    }
}

void EngineTest::setFrame(uchar* buffer, const cv::Mat& img)
{
    ASSERT_EQ(img.cols, data->imageWidth);
    ASSERT_EQ(img.rows, data->imageHeight);
    ASSERT_EQ(static_cast<int>(img.total() * img.elemSize()), data->frameBytes);
    cv::Mat c = img.isContinuous() ? img : img.clone();
    std::memcpy(buffer, c.data, static_cast<size_t>(data->frameBytes));
}

cv::Mat EngineTest::frame(uchar* buffer) const
{
    return data->frameMat(buffer).clone();
}

int EngineTest::addRect(int g, int func, cv::Rect box, int A, int B, int C)
{
    const int r = model->roiCount[g]++;
    model->roiFunc[g][r] = func;
    model->roiShape[g][r] = ShapeRect;
    model->paramA[g][r] = A;
    model->paramB[g][r] = B;
    model->paramC[g][r] = C;
    model->rects[g][r].imageRect = QRect(box.x, box.y, box.width, box.height);
    data->roiMasks[g][r] = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
    data->editRoiMasks[g][r] = data->roiMasks[g][r].clone();
    return r;
}

int EngineTest::addRing(int g, int func, cv::Point centre, int radius, int inner, int A, int B, int C)
{
    const int r = model->roiCount[g]++;
    model->roiFunc[g][r] = func;
    model->roiShape[g][r] = ShapeCircle;
    model->paramA[g][r] = A;
    model->paramB[g][r] = B;
    model->paramC[g][r] = C;
    model->circles[g][r].imageRect = QRect(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius);
    cv::Mat mask(2 * radius, 2 * radius, CV_8UC1, cv::Scalar(0));
    cv::circle(mask, cv::Point(radius, radius), radius - 1, cv::Scalar(255), cv::FILLED);
    if (inner > 0)
        cv::circle(mask, cv::Point(radius, radius), inner, cv::Scalar(0), cv::FILLED);
    data->roiMasks[g][r] = mask;
    data->editRoiMasks[g][r] = mask.clone();
    return r;
}

void EngineTest::makeEngine()
{
    engine.reset();
    engine = std::make_unique<CammerRecong>(model.get(), data.get());
}

void EngineTest::check(int g)
{
    CammerRecong::setRunDetectSource([g] { return g; });
    engine->HomoTransShape(g);
    engine->ShapeMatch();
    engine->Run(g);
}
