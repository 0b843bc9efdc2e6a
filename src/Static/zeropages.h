#pragma once
// Large zero-filled buffers taken straight from the system as untouched
// pages: they cost address space only, and memory once written.

#include <cstddef>

class ZeroBuffer {
public:
    ZeroBuffer() = default;
    // bytes of zeros; data() is null when the system refuses or bytes is 0.
    explicit ZeroBuffer(std::size_t bytes);
    ~ZeroBuffer();
    ZeroBuffer(ZeroBuffer&& other) noexcept;
    ZeroBuffer& operator=(ZeroBuffer&& other) noexcept;
    ZeroBuffer(const ZeroBuffer&) = delete;
    ZeroBuffer& operator=(const ZeroBuffer&) = delete;

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Hands the buffer over to the caller, who gives it back with release().
    unsigned char* take();
    static void release(unsigned char* data, std::size_t bytes);
    // Sets bytes of a buffer made here (or taken from one) to zero: the
    // whole pages go back to the system and read as zeros again, so a
    // cleared buffer costs no memory until it is written (a plain memset
    // would make every page resident).
    static void clear(unsigned char* data, std::size_t bytes);

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};
