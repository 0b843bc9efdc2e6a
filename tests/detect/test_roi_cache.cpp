// The region-result cache: keys, replacement, concurrent writers.

#include "detect/DetectedRoiCache.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(DetectedRoiCache, KeyedByCameraDetectionRegionAndReplaced)
{
    DetectedRoiCache cache;
    EXPECT_EQ(DetectedRoiCache::key(3, 1, 42), QStringLiteral("3;1;42"));
    param_roi a;
    a.camera = 3;
    a.detect = 1;
    a.roi = 42;
    a.value = 5;
    cache.insert(a);
    a.value = 9;
    cache.insert(a);
    ASSERT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.snapshot().value(QStringLiteral("3;1;42")).value, 9);
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
}

TEST(DetectedRoiCache, ConcurrentWritersAndReadersLoseNothing)
{
    DetectedRoiCache cache;
    auto writer = [&](int camera) {
        for (int r = 0; r < 500; ++r) {
            param_roi p;
            p.camera = camera;
            p.roi = r;
            cache.insert(p);
            cache.snapshot();
        }
    };
    std::thread t1(writer, 0);
    std::thread t2(writer, 1);
    t1.join();
    t2.join();
    EXPECT_EQ(cache.size(), 1000);
}

} // namespace
