#pragma once
// The screen size gShowW x gShowH (Static/geometry.h) of a test: set for the
// lifetime of the object, the previous one put back afterwards. Header only:
// tests that use it link mold_static (directly or through their area).
// As a fixture member it holds for each test case.

#include "Static/geometry.h"

namespace moldtest {

class ScreenSize {
public:
    explicit ScreenSize(int w = 1920, int h = 1080) : savedW_(gShowW), savedH_(gShowH)
    {
        gShowW = w;
        gShowH = h;
    }
    ~ScreenSize()
    {
        gShowW = savedW_;
        gShowH = savedH_;
    }
    ScreenSize(const ScreenSize&) = delete;
    ScreenSize& operator=(const ScreenSize&) = delete;

private:
    int savedW_;
    int savedH_;
};

} // namespace moldtest
