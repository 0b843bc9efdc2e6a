// The engine's training: templates, shape models for positioning and the
// alignment's template features, built once per training.

#include "detect/CammerRecong.h"
#include "detect/CammerRecongInternal.h"

#include "Static/miscfunc.h"
#include "records/OperationRecords.h"
#include "detect/DetectGlobals.h"
#include "detect/DetectedRoiCache.h"
#include "params/WizardPara.h"
#include "platform/vision/FullMask.h"
#include "regions/CammerSingleton.h"

#include <QDebug>
#include <QElapsedTimer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace recong_internal;

// ---------------------------------------------------------------- training

void CammerRecong::VarTrain(int g)
{
    if (!validDetection(g) || !model || !view || !view->isAllocated())
        return;
    try {
        for (int r = 0; r < kMaxRois; ++r) {
            if (grayMatch[g][r].IsValid())
                grayMatch[g][r].Clear();
            if (surf[g][r].IsValid())
                surf[g][r].Clear();
        }

        // Ignore points and ignore regions (255 = ignored) ...
        std::vector<std::pair<int, cv::Rect>> ignoreRegions;
        forEachUsableRegion(g, FuncIgnore, [&](int r, const cv::Rect& box) { ignoreRegions.emplace_back(r, box); });
        const bool nothingPainted = !view->ignoreMasks[g] || cv::countNonZero(view->greyMat(view->ignoreMasks[g])) == 0;
        if (nothingPainted && ignoreRegions.empty()) {
            // Everything is checked: the shared full mask of the frame size
            // (read only) instead of a frame-sized copy per detection.
            detectMask[g] = vision::fullMask(cv::Size(view->imageWidth, view->imageHeight));
        } else {
            cv::Mat mask;
            if (view->ignoreMasks[g])
                mask = view->greyMat(view->ignoreMasks[g]).clone();
            else
                mask = cv::Mat::zeros(view->imageHeight, view->imageWidth, CV_8UC1);
            for (const auto& [r, box] : ignoreRegions) {
                cv::Mat inside = mask(box);
                cv::bitwise_or(inside, view->roiMasks[g][r], inside);  // adds to the painted points
            }
            // ... turned into the check mask (255 = checked).
            cv::bitwise_not(mask, mask);
            detectMask[g] = mask;
        }
        const int count = std::clamp(model->roiCount[g], 0, kMaxRois);

        const int slotCount = std::min(gTempNum, static_cast<int>(view->templates[g].size()));
        std::vector<double> norms(static_cast<size_t>(std::max(slotCount, 0)), -1.0);  // per slot, once
        for (int r = 0; r < count; ++r) {
            const int f = model->roiFunc[g][r];
            if (isCheckless(f))
                continue;
            cv::Rect R;
            const cv::Mat& shape = view->roiMasks[g][r];
            if (!usableRegion(*model, shape, g, r, R))
                continue;
            if (f != FuncDefect && f != FuncSimilarity)
                continue;  // threshold functions need no trained model
            cv::Mat em;
            cv::bitwise_and(shape, detectMask[g](R), em);
            if (f == FuncSimilarity)
                surf[g][r].Create(R.width, R.height, em);
            else
                grayMatch[g][r].Create(R.width, R.height, em, 0);

            int used = 0;
            for (int k = 0; k < slotCount; ++k) {
                if (k >= static_cast<int>(view->templateUsed[g].size()) || !view->templateUsed[g][static_cast<size_t>(k)])
                    continue;
                ++used;
                const cv::Mat T = templateGrey(g, k);
                if (!T.empty()) {
                    double& norm = norms[static_cast<size_t>(k)];
                    if (norm < 0.0)
                        norm = cv::norm(T, cv::NORM_L2);
                    templateNorm[g] = norm;
                    const cv::Mat crop = T(R);
                    if (f == FuncSimilarity)
                        surf[g][r].AddTemp(crop, 1, 50, model->paramA[g][r]);
                    else
                        grayMatch[g][r].AddTemp(crop);
                }
                if (used >= view->templateCount[g])
                    break;
            }
            if (f == FuncSimilarity)
                surf[g][r].Train(0, 0, 0, 0);
            else
                grayMatch[g][r].Train(model->paramA[g][r], para().diffAmplify, 100, 150);
        }
    } catch (const std::exception& e) {
        qWarning() << "detect: training of detection" << g << "failed:" << e.what();
    }
}

void CammerRecong::CreateShape(int g)
{
    if (!validDetection(g) || !model || !view || !view->isAllocated())
        return;
    const WizardPara& p = para();
    if (p.motionCorrect == -1 || colour())
        return;
    const cv::Mat T = templateGrey(g, 0);
    if (T.empty())
        return;
    try {
        const int W = view->imageWidth;
        const int H = view->imageHeight;
        // The box and the mask come from the same, the last, locate region;
        // malformed regions are passed over. When that last region has an
        // empty box, the quarter box is used.
        cv::Rect R;
        cv::Mat shapeMask;
        const bool lastEmpty = forEachUsableRegion(g, FuncLocate, [&](int r, const cv::Rect& box) {
            R = box;
            shapeMask = view->roiMasks[g][r];
        });
        if (shapeMask.empty() || lastEmpty) {
            R = fallbackRect(W, H);
            shapeMask = cv::Mat(R.size(), CV_8UC1, cv::Scalar(255));
        }
        shapeCentreX[g] = R.x + R.width / 2;
        shapeCentreY[g] = R.y + R.height / 2;
        const int range = (p.rotateAngle >= 1 && p.rotateAngle <= 180) ? p.rotateAngle : std::max(p.motionCorrect, 0);
        findShape[g].CreateShape(T(R), 0.0, 0, range, shapeCentreX[g], shapeCentreY[g], false, 255, shapeMask,
                                 p.locateAccuracy, p.pyramidLayers);
        const int m = p.maxOffset;
        const cv::Rect grown(R.x - m, R.y - m, R.width + 2 * m, R.height + 2 * m);
        const cv::Rect clipped = grown & cv::Rect(0, 0, W, H);
        searchRect[g] = clipped.area() > 0 ? clipped : cv::Rect(0, 0, 0, 0);
    } catch (const std::exception& e) {
        findShape[g].Clear();
        qWarning() << "detect: positioning model of detection" << g << "failed:" << e.what();
    }
}

void CammerRecong::CreateHomoShape(int g)
{
    if (!validDetection(g) || !model || !view || !view->isAllocated())
        return;
    if (!para().isAngleCorrect || colour())
        return;
    const cv::Mat T = templateGrey(g, 0);
    if (T.empty())
        return;
    try {
        const int W = view->imageWidth;
        const int H = view->imageHeight;
        // Each angle region's shape is copied over its box (a later region
        // overwrites an earlier one where the boxes overlap); malformed
        // regions are passed over. Without an angle region, or when the last
        // one has an empty box, the quarter box is added.
        cv::Mat mask = cv::Mat::zeros(H, W, CV_8UC1);
        bool any = false;
        const bool lastEmpty = forEachUsableRegion(g, FuncAngle, [&](int r, const cv::Rect& box) {
            any = true;
            cv::Mat inside = mask(box);
            view->roiMasks[g][r].copyTo(inside);
        });
        if (!any || lastEmpty)
            mask(fallbackRect(W, H)).setTo(cv::Scalar(255));
        homoTrans[g].setTemplate(T, mask, 300);
    } catch (const std::exception& e) {
        qWarning() << "detect: alignment template of detection" << g << "failed:" << e.what();
    }
}

