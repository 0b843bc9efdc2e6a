#include "detect/NearestTwo.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>

// Vectors are passed only inside always-inlined helpers; the ABI note about
// 32-byte vectors without AVX does not concern any call that is made.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kCols = NearestTwo::kColumnBlock;
// The distance given to padding columns: never nearer than a real one.
constexpr float kPad = 1.0e30f;

typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef int I16 __attribute__((vector_size(64)));

template <class V>
__attribute__((always_inline)) inline V load(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
__attribute__((always_inline)) inline V loadInt(const int* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
__attribute__((always_inline)) inline void store(float* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class V>
__attribute__((always_inline)) inline void storeInt(int* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// Lane by lane: d joins the best two (b0 <= b1) and b0's index.
template <class V, class I>
__attribute__((always_inline)) inline void keepTwo(V& b0, V& b1, I& bi, const V& d, const I& idx)
{
    const I nearer = d < b0;
    const V lo = nearer ? d : b0;
    const V hi = nearer ? b0 : d;
    bi = nearer ? idx : bi;
    b1 = hi < b1 ? hi : b1;
    b0 = lo;
}

struct Job {
    const float* query;  // n rows of dims floats
    int n;
    int dims;
    size_t step;         // floats per query row
    const float* blocked;
    int padded;
    const float* queryNorm;
    const float* trainNorm;
    NearestTwo::Best* rowBest;
    float* colD0;
    float* colD1;
    int* colIdx;
};

// L lanes per vector; the columns of a block are taken two vectors at a
// time, so kRows rows x 2 vectors of sums stay in registers over the
// dimensions (as many as the registers hold: 16 of 32 with AVX-512, 8 of 16
// otherwise).
template <class V, class I, int L, int kRows>
__attribute__((always_inline)) inline void searchBody(const Job& job)
{
    constexpr int kSub = 2 * L;
    I lane;
    for (int l = 0; l < L; ++l)
        lane[l] = l;
    for (int i = 0; i < job.n; i += kRows) {
        const int rows = std::min(kRows, job.n - i);
        const float* q[kRows];
        for (int r = 0; r < kRows; ++r)
            q[r] = job.query + static_cast<size_t>(i + (r < rows ? r : 0)) * job.step;
        V r0[kRows];
        V r1[kRows];
        I ri[kRows];
        for (int r = 0; r < kRows; ++r) {
            r0[r] = V{} + FLT_MAX;
            r1[r] = r0[r];
            ri[r] = I{} - 1;
        }
        for (int j = 0; j < job.padded; j += kCols) {
            const float* block = job.blocked + static_cast<size_t>(j) * static_cast<size_t>(job.dims);
            for (int s = 0; s < kCols; s += kSub) {
                V dot[kRows][2] = {};
                const float* b = block + s;
                for (int k = 0; k < job.dims; ++k, b += kCols) {
                    const V y0 = load<V>(b);
                    const V y1 = load<V>(b + L);
#pragma GCC unroll 8
                    for (int r = 0; r < kRows; ++r) {
                        const float x = q[r][k];
                        dot[r][0] += x * y0;
                        dot[r][1] += x * y1;
                    }
                }
                for (int h = 0; h < 2; ++h) {
                    const int c = j + s + h * L;
                    V c0 = load<V>(job.colD0 + c);
                    V c1 = load<V>(job.colD1 + c);
                    I ci = loadInt<I>(job.colIdx + c);
                    const V tn = load<V>(job.trainNorm + c);
                    const I colIndex = lane + c;
                    for (int r = 0; r < rows; ++r) {
                        const V d = (tn + job.queryNorm[i + r]) - 2.0f * dot[r][h];
                        keepTwo(c0, c1, ci, d, I{} + (i + r));
                        keepTwo(r0[r], r1[r], ri[r], d, colIndex);
                    }
                    store(job.colD0 + c, c0);
                    store(job.colD1 + c, c1);
                    storeInt(job.colIdx + c, ci);
                }
            }
        }
        // The row's best two are the best two of its lanes' best twos.
        for (int r = 0; r < rows; ++r) {
            NearestTwo::Best best{FLT_MAX, FLT_MAX, -1};
            for (int l = 0; l < L; ++l) {
                const float d0 = r0[r][l];
                const float d1 = r1[r][l];
                if (d0 < best.d0) {
                    best.d1 = std::min(best.d0, d1);
                    best.d0 = d0;
                    best.idx = ri[r][l];
                } else {
                    best.d1 = std::min(best.d1, d0);
                }
            }
            if (best.d1 >= kPad)
                best.d1 = FLT_MAX;
            job.rowBest[i + r] = best;
        }
    }
}

std::atomic<int> gLaneLimit{0};  // 0 = none

void searchPortable(const Job& job) { searchBody<F4, I4, 4, 4>(job); }

#if defined(__x86_64__) && defined(__GNUC__)
#define NEAREST_TWO_DISPATCH 1
__attribute__((target("avx2,fma"))) void searchAvx2(const Job& job) { searchBody<F8, I8, 8, 4>(job); }
__attribute__((target("avx512f"))) void searchAvx512(const Job& job) { searchBody<F16, I16, 16, 8>(job); }

// The widest form this processor runs: 16, 8 or 4 lanes.
int widestLanes()
{
    static const int lanes = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            return 16;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            return 8;
        return 4;
    }();
    return lanes;
}
#endif

// The lanes of the form search() runs.
int lanesInUse()
{
#ifdef NEAREST_TWO_DISPATCH
    const int limit = gLaneLimit.load(std::memory_order_relaxed);
    return limit > 0 ? std::min(limit, widestLanes()) : widestLanes();
#else
    return 4;
#endif
}

float squaredNorm(const float* p, int dims)
{
    float s = 0.f;
    for (int k = 0; k < dims; ++k)
        s += p[k] * p[k];
    return s;
}

} // namespace

void NearestTwo::limitLanes(int lanes) { gLaneLimit.store(lanes, std::memory_order_relaxed); }

bool NearestTwo::quickerThanTree(int queries, int kept)
{
    // Measured on one core with SIFT descriptors (rounded up a little): a
    // distance pair costs 2.5, 4.5 or 11 ns in the 16-, 8- or 4-lane form;
    // a k-d tree costs about 7 us a descriptor to build and 10 us a
    // two-nearest look-up.
    const int lanes = lanesInUse();
    const double pairNs = lanes == 16 ? 2.5 : lanes == 8 ? 4.5 : 11.0;
    const double q = std::max(queries, 0);
    const double k = std::max(kept, 0);
    return q * k * pairNs <= 1000.0 * (17.0 * q + 10.0 * k);
}

void NearestTwo::setTrain(const cv::Mat& descriptors)
{
    trainCount_ = 0;
    dims_ = 0;
    paddedCount_ = 0;
    blocked_.clear();
    trainNorm_.clear();
    if (descriptors.empty() || descriptors.type() != CV_32FC1)
        return;
    trainCount_ = descriptors.rows;
    dims_ = descriptors.cols;
    paddedCount_ = (trainCount_ + kCols - 1) / kCols * kCols;
    blocked_.assign(static_cast<size_t>(paddedCount_) * static_cast<size_t>(dims_), 0.f);
    trainNorm_.assign(static_cast<size_t>(paddedCount_), kPad);
    for (int j = 0; j < trainCount_; ++j) {
        const float* row = descriptors.ptr<float>(j);
        float* block = blocked_.data() + static_cast<size_t>(j / kCols) * kCols * static_cast<size_t>(dims_);
        for (int k = 0; k < dims_; ++k)
            block[static_cast<size_t>(k) * kCols + j % kCols] = row[k];
        trainNorm_[static_cast<size_t>(j)] = squaredNorm(row, dims_);
    }
}

bool NearestTwo::search(const cv::Mat& query)
{
    queryBest_.clear();
    trainBest_.clear();
    if (query.empty() || query.type() != CV_32FC1 || query.cols != dims_ || trainCount_ == 0)
        return false;
    const int n = query.rows;
    queryNorm_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        queryNorm_[static_cast<size_t>(i)] = squaredNorm(query.ptr<float>(i), dims_);
    colD0_.assign(static_cast<size_t>(paddedCount_), FLT_MAX);
    colD1_.assign(static_cast<size_t>(paddedCount_), FLT_MAX);
    colIdx_.assign(static_cast<size_t>(paddedCount_), -1);
    queryBest_.resize(static_cast<size_t>(n));

    Job job{query.ptr<float>(0), n, dims_, query.step1(), blocked_.data(), paddedCount_, queryNorm_.data(),
            trainNorm_.data(), queryBest_.data(), colD0_.data(), colD1_.data(), colIdx_.data()};
#ifdef NEAREST_TWO_DISPATCH
    const int lanes = lanesInUse();
    if (lanes == 16)
        searchAvx512(job);
    else if (lanes == 8)
        searchAvx2(job);
    else
        searchPortable(job);
#else
    searchPortable(job);
#endif

    trainBest_.resize(static_cast<size_t>(trainCount_));
    for (int j = 0; j < trainCount_; ++j)
        trainBest_[static_cast<size_t>(j)] = Best{colD0_[static_cast<size_t>(j)], colD1_[static_cast<size_t>(j)],
                                                  colIdx_[static_cast<size_t>(j)]};
    return true;
}
