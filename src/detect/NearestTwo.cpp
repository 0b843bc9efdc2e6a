#include "detect/NearestTwo.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

// Vectors are passed only inside always-inlined helpers; the ABI note about
// 32-byte vectors without AVX does not concern any call that is made.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kCols = NearestTwo::kColumnBlock;
constexpr int kRows = NearestTwo::kRowBlock;
// The distance given to padding columns: never nearer than a real one.
constexpr float kPad = 1.0e30f;

typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));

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

// L lanes per vector; the 16 columns of a block are taken two vectors at a
// time, so 4 rows x 2 vectors of sums stay in registers over the dimensions.
template <class V, class I, int L>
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
                V a00{}, a01{}, a10{}, a11{}, a20{}, a21{}, a30{}, a31{};
                const float* b = block + s;
                for (int k = 0; k < job.dims; ++k, b += kCols) {
                    const V y0 = load<V>(b);
                    const V y1 = load<V>(b + L);
                    const float x0 = q[0][k];
                    const float x1 = q[1][k];
                    const float x2 = q[2][k];
                    const float x3 = q[3][k];
                    a00 += x0 * y0;
                    a01 += x0 * y1;
                    a10 += x1 * y0;
                    a11 += x1 * y1;
                    a20 += x2 * y0;
                    a21 += x2 * y1;
                    a30 += x3 * y0;
                    a31 += x3 * y1;
                }
                const V dot[kRows][2] = {{a00, a01}, {a10, a11}, {a20, a21}, {a30, a31}};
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

bool gPortableOnly = false;

void searchPortable(const Job& job) { searchBody<F4, I4, 4>(job); }

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void searchAvx2(const Job& job) { searchBody<F8, I8, 8>(job); }

bool haveAvx2()
{
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return yes;
}
#endif

float squaredNorm(const float* p, int dims)
{
    float s = 0.f;
    for (int k = 0; k < dims; ++k)
        s += p[k] * p[k];
    return s;
}

} // namespace

void NearestTwo::setPortableOnly(bool on) { gPortableOnly = on; }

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
#if defined(__x86_64__) && defined(__GNUC__)
    if (!gPortableOnly && haveAvx2())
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
