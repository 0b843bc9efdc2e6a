#include "Static/zeropages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <utility>

ZeroBuffer::ZeroBuffer(std::size_t bytes)
{
    if (bytes == 0)
        return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    data_ = static_cast<unsigned char*>(p);
    size_ = bytes;
}

ZeroBuffer::~ZeroBuffer() { release(data_, size_); }

ZeroBuffer::ZeroBuffer(ZeroBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
    , size_(std::exchange(other.size_, 0))
{
}

ZeroBuffer& ZeroBuffer::operator=(ZeroBuffer&& other) noexcept
{
    if (this != &other) {
        release(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

unsigned char* ZeroBuffer::take()
{
    size_ = 0;
    return std::exchange(data_, nullptr);
}

void ZeroBuffer::release(unsigned char* data, std::size_t bytes)
{
    if (data && bytes > 0)
        munmap(data, bytes);
}

void ZeroBuffer::clear(unsigned char* data, std::size_t bytes)
{
    if (!data || bytes == 0)
        return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    if (page == 0 || first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(data, 0, bytes);
        return;
    }
    std::memset(data, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}
