// Zero-page buffers: cleared buffers read as zeros (also the bytes of a
// partly covered first and last page) and give their pages back.

#include "Static/zeropages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace {

// Resident pages of [data, data + bytes) by mincore.
size_t residentPages(const unsigned char* data, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (mincore(const_cast<unsigned char*>(data), bytes, in.data()) != 0)
        return size_t(-1);
    return size_t(std::count_if(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; }));
}

} // namespace

TEST(ZeroBuffer, ClearReadsAsZerosAndGivesPagesBack)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = 64 * page;
    ZeroBuffer buffer(bytes);
    ASSERT_NE(buffer.data(), nullptr);
    unsigned char* d = buffer.data();
    struct Case {
        size_t from, count;
    };
    // Whole buffer; a part starting and ending inside pages; less than a
    // page; nothing.
    for (const Case c : {Case{0, bytes}, Case{100, 20 * page + 7}, Case{3 * page + 5, 50}, Case{10, 0}}) {
        std::memset(d, 0xA5, bytes);
        ZeroBuffer::clear(d + c.from, c.count);
        for (size_t i = 0; i < bytes; ++i) {
            const bool inside = i >= c.from && i < c.from + c.count;
            ASSERT_EQ(d[i], inside ? 0 : 0xA5) << "byte " << i << " of clear(" << c.from << ", " << c.count << ")";
        }
    }
    std::memset(d, 1, bytes);
    EXPECT_EQ(residentPages(d, bytes), 64u);
    ZeroBuffer::clear(d, bytes);
    EXPECT_EQ(residentPages(d, bytes), 0u) << "a cleared buffer costs no memory";
    ZeroBuffer::clear(nullptr, 10);  // nothing happens
}
