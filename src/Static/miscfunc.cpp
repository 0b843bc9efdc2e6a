#include "Static/miscfunc.h"

#include <QFile>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

inline uchar clampByte(int v)
{
    return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

// floor(v * w * 1024): red (w = 0.299), green (0.587), blue (0.114), 256 each.
const int gaRGB2Gray[768] = {
    0, 306, 612, 918, 1224, 1530, 1837, 2143, 2449, 2755, 3061, 3367,
    3674, 3980, 4286, 4592, 4898, 5204, 5511, 5817, 6123, 6429, 6735, 7042,
    7348, 7654, 7960, 8266, 8572, 8879, 9185, 9491, 9797, 10103, 10409, 10716,
    11022, 11328, 11634, 11940, 12247, 12553, 12859, 13165, 13471, 13777, 14084, 14390,
    14696, 15002, 15308, 15614, 15921, 16227, 16533, 16839, 17145, 17452, 17758, 18064,
    18370, 18676, 18982, 19289, 19595, 19901, 20207, 20513, 20819, 21126, 21432, 21738,
    22044, 22350, 22657, 22963, 23269, 23575, 23881, 24187, 24494, 24800, 25106, 25412,
    25718, 26024, 26331, 26637, 26943, 27249, 27555, 27862, 28168, 28474, 28780, 29086,
    29392, 29699, 30005, 30311, 30617, 30923, 31229, 31536, 31842, 32148, 32454, 32760,
    33067, 33373, 33679, 33985, 34291, 34597, 34904, 35210, 35516, 35822, 36128, 36434,
    36741, 37047, 37353, 37659, 37965, 38272, 38578, 38884, 39190, 39496, 39802, 40109,
    40415, 40721, 41027, 41333, 41639, 41946, 42252, 42558, 42864, 43170, 43476, 43783,
    44089, 44395, 44701, 45007, 45314, 45620, 45926, 46232, 46538, 46844, 47151, 47457,
    47763, 48069, 48375, 48681, 48988, 49294, 49600, 49906, 50212, 50519, 50825, 51131,
    51437, 51743, 52049, 52356, 52662, 52968, 53274, 53580, 53886, 54193, 54499, 54805,
    55111, 55417, 55724, 56030, 56336, 56642, 56948, 57254, 57561, 57867, 58173, 58479,
    58785, 59091, 59398, 59704, 60010, 60316, 60622, 60929, 61235, 61541, 61847, 62153,
    62459, 62766, 63072, 63378, 63684, 63990, 64296, 64603, 64909, 65215, 65521, 65827,
    66134, 66440, 66746, 67052, 67358, 67664, 67971, 68277, 68583, 68889, 69195, 69501,
    69808, 70114, 70420, 70726, 71032, 71339, 71645, 71951, 72257, 72563, 72869, 73176,
    73482, 73788, 74094, 74400, 74706, 75013, 75319, 75625, 75931, 76237, 76544, 76850,
    77156, 77462, 77768, 78074, 0, 601, 1202, 1803, 2404, 3005, 3606, 4207,
    4808, 5409, 6010, 6611, 7213, 7814, 8415, 9016, 9617, 10218, 10819, 11420,
    12021, 12622, 13223, 13825, 14426, 15027, 15628, 16229, 16830, 17431, 18032, 18633,
    19234, 19835, 20436, 21038, 21639, 22240, 22841, 23442, 24043, 24644, 25245, 25846,
    26447, 27048, 27650, 28251, 28852, 29453, 30054, 30655, 31256, 31857, 32458, 33059,
    33660, 34262, 34863, 35464, 36065, 36666, 37267, 37868, 38469, 39070, 39671, 40272,
    40873, 41475, 42076, 42677, 43278, 43879, 44480, 45081, 45682, 46283, 46884, 47485,
    48087, 48688, 49289, 49890, 50491, 51092, 51693, 52294, 52895, 53496, 54097, 54699,
    55300, 55901, 56502, 57103, 57704, 58305, 58906, 59507, 60108, 60709, 61310, 61912,
    62513, 63114, 63715, 64316, 64917, 65518, 66119, 66720, 67321, 67922, 68524, 69125,
    69726, 70327, 70928, 71529, 72130, 72731, 73332, 73933, 74534, 75136, 75737, 76338,
    76939, 77540, 78141, 78742, 79343, 79944, 80545, 81146, 81747, 82349, 82950, 83551,
    84152, 84753, 85354, 85955, 86556, 87157, 87758, 88359, 88961, 89562, 90163, 90764,
    91365, 91966, 92567, 93168, 93769, 94370, 94971, 95572, 96174, 96775, 97376, 97977,
    98578, 99179, 99780, 100381, 100982, 101583, 102184, 102786, 103387, 103988, 104589, 105190,
    105791, 106392, 106993, 107594, 108195, 108796, 109398, 109999, 110600, 111201, 111802, 112403,
    113004, 113605, 114206, 114807, 115408, 116009, 116611, 117212, 117813, 118414, 119015, 119616,
    120217, 120818, 121419, 122020, 122621, 123223, 123824, 124425, 125026, 125627, 126228, 126829,
    127430, 128031, 128632, 129233, 129835, 130436, 131037, 131638, 132239, 132840, 133441, 134042,
    134643, 135244, 135845, 136446, 137048, 137649, 138250, 138851, 139452, 140053, 140654, 141255,
    141856, 142457, 143058, 143660, 144261, 144862, 145463, 146064, 146665, 147266, 147867, 148468,
    149069, 149670, 150272, 150873, 151474, 152075, 152676, 153277, 0, 116, 233, 350,
    466, 583, 700, 817, 933, 1050, 1167, 1284, 1400, 1517, 1634, 1751,
    1867, 1984, 2101, 2217, 2334, 2451, 2568, 2684, 2801, 2918, 3035, 3151,
    3268, 3385, 3502, 3618, 3735, 3852, 3969, 4085, 4202, 4319, 4435, 4552,
    4669, 4786, 4902, 5019, 5136, 5253, 5369, 5486, 5603, 5720, 5836, 5953,
    6070, 6187, 6303, 6420, 6537, 6653, 6770, 6887, 7004, 7120, 7237, 7354,
    7471, 7587, 7704, 7821, 7938, 8054, 8171, 8288, 8404, 8521, 8638, 8755,
    8871, 8988, 9105, 9222, 9338, 9455, 9572, 9689, 9805, 9922, 10039, 10156,
    10272, 10389, 10506, 10622, 10739, 10856, 10973, 11089, 11206, 11323, 11440, 11556,
    11673, 11790, 11907, 12023, 12140, 12257, 12374, 12490, 12607, 12724, 12840, 12957,
    13074, 13191, 13307, 13424, 13541, 13658, 13774, 13891, 14008, 14125, 14241, 14358,
    14475, 14592, 14708, 14825, 14942, 15058, 15175, 15292, 15409, 15525, 15642, 15759,
    15876, 15992, 16109, 16226, 16343, 16459, 16576, 16693, 16809, 16926, 17043, 17160,
    17276, 17393, 17510, 17627, 17743, 17860, 17977, 18094, 18210, 18327, 18444, 18561,
    18677, 18794, 18911, 19027, 19144, 19261, 19378, 19494, 19611, 19728, 19845, 19961,
    20078, 20195, 20312, 20428, 20545, 20662, 20779, 20895, 21012, 21129, 21245, 21362,
    21479, 21596, 21712, 21829, 21946, 22063, 22179, 22296, 22413, 22530, 22646, 22763,
    22880, 22996, 23113, 23230, 23347, 23463, 23580, 23697, 23814, 23930, 24047, 24164,
    24281, 24397, 24514, 24631, 24748, 24864, 24981, 25098, 25214, 25331, 25448, 25565,
    25681, 25798, 25915, 26032, 26148, 26265, 26382, 26499, 26615, 26732, 26849, 26966,
    27082, 27199, 27316, 27432, 27549, 27666, 27783, 27899, 28016, 28133, 28250, 28366,
    28483, 28600, 28717, 28833, 28950, 29067, 29184, 29300, 29417, 29534, 29650, 29767,
};

void RGB2Gray(uchar* dst, int* src, int w, int h)
{
    if (!dst || !src || w <= 0 || h <= 0)
        return;
    const uchar* p = reinterpret_cast<const uchar*>(src);
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i, p += 4)
        dst[i] = static_cast<uchar>(
                (gaRGB2Gray[p[0]] + gaRGB2Gray[256 + p[1]] + gaRGB2Gray[512 + p[2]]) >> 10);
}

void RGBA2Gray(uchar* dst, int* src, int w, int h)
{
    RGB2Gray(dst, src, w, h);
}

uchar RGB2HueByte(uchar r, uchar g, uchar b)
{
    const int mx = std::max(r, std::max(g, b));
    const int mn = std::min(r, std::min(g, b));
    if (mx == 0 || mx == mn)
        return 0;
    const float d = float(mx - mn);
    float hue;
    if (r == mx) {
        hue = float(int(g) - int(b)) / d;
        if (g < b)
            hue += 6.0f;
    } else if (g == mx) {
        hue = float(int(b) - int(r)) / d + 2.0f;
    } else {
        hue = float(int(r) - int(g)) / d + 4.0f;
    }
    return static_cast<uchar>(int(hue * 42.5f));
}

void RGBA2Hue(uchar* dst, int* src, int w, int h)
{
    if (!dst || !src || w <= 0 || h <= 0)
        return;
    const uchar* p = reinterpret_cast<const uchar*>(src);
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i, p += 4)
        dst[i] = RGB2HueByte(p[0], p[1], p[2]);
}

void Gray2RGBA(uchar* src, int* dst, int w, int h)
{
    if (!dst || !src || w <= 0 || h <= 0)
        return;
    uchar* q = reinterpret_cast<uchar*>(dst);
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i, q += 4) {
        q[0] = q[1] = q[2] = src[i];
        q[3] = 0;
    }
}

void Gray2RGB(uchar* src, int* dst, int w, int h)
{
    Gray2RGBA(src, dst, w, h);
}

void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy)
{
    if (src.empty())
        return;
    if (dst.data == src.data)
        src = src.clone();  // shifting in place would read moved pixels
    if (dst.size() != src.size() || dst.type() != src.type())
        dst.create(src.size(), src.type());
    dst.setTo(cv::Scalar::all(0));
    const int w = src.cols;
    const int h = src.rows;
    const int sx = std::max(0, -dx);
    const int sy = std::max(0, -dy);
    const int cw = w - std::abs(dx);
    const int ch = h - std::abs(dy);
    if (cw <= 0 || ch <= 0)
        return;
    src(cv::Rect(sx, sy, cw, ch)).copyTo(dst(cv::Rect(sx + dx, sy + dy, cw, ch)));
}

void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle)
{
    if (src.empty())
        return;
    const int w = src.cols;
    const int h = src.rows;
    const int s = int(std::max(w, h) * 1.414);
    const int pl = (s - w) / 2;
    const int pt = (s - h) / 2;

    // The picture shifted on a zero canvas of the padded size (what is
    // shifted off the canvas is lost).
    cv::Mat moved(2 * pt + h, 2 * pl + w, src.type(), cv::Scalar::all(0));
    const cv::Rect placed = cv::Rect(pl + shift.x, pt + shift.y, w, h) & cv::Rect(0, 0, moved.cols, moved.rows);
    if (placed.area() > 0)
        src(cv::Rect(placed.x - pl - shift.x, placed.y - pt - shift.y, placed.width, placed.height))
            .copyTo(moved(placed));

    // Turned on the canvas; only the part up to the picture's far corner is
    // worked out (each output pixel depends on its own position alone).
    const cv::Mat rot = cv::getRotationMatrix2D(
            cv::Point2f(float(centre.x + pl), float(centre.y + pt)), angle, 1.0);
    cv::Mat rotated;
    cv::warpAffine(moved, rotated, rot, cv::Size(pl + w, pt + h), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
    // dst may wrap a caller's buffer of src's size: write into it, don't replace it.
    if (dst.size() != src.size() || dst.type() != src.type())
        dst.create(src.size(), src.type());
    rotated(cv::Rect(pl, pt, w, h)).copyTo(dst);
}

void Gray24To8(uchar* dst, uchar* src, int w, int h)
{
    if (!dst || !src || w <= 0 || h <= 0)
        return;
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i)
        dst[i] = src[i * 3];
}

void RGB2RGBA(uchar* dst, uchar* src, int w, int h)
{
    if (!dst || !src || w <= 0 || h <= 0)
        return;
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i) {
        dst[i * 4 + 0] = src[i * 3 + 2];
        dst[i * 4 + 1] = src[i * 3 + 1];
        dst[i * 4 + 2] = src[i * 3 + 0];
        dst[i * 4 + 3] = 0;
    }
}

void ExtractRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* src, int w, int h)
{
    if (!p0 || !p1 || !p2 || !src || w <= 0 || h <= 0)
        return;
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i) {
        p0[i] = src[i * 4 + 0];
        p1[i] = src[i * 4 + 1];
        p2[i] = src[i * 4 + 2];
    }
}

void GenRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* dst, int w, int h)
{
    if (!p0 || !p1 || !p2 || !dst || w <= 0 || h <= 0)
        return;
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i) {
        dst[i * 4 + 0] = p0[i];
        dst[i * 4 + 1] = p1[i];
        dst[i * 4 + 2] = p2[i];
        dst[i * 4 + 3] = 0;
    }
}

namespace {

// Colour of the mosaic at (x, y): 0 red, 1 green, 2 blue.
inline int bayerColour(int x, int y)
{
    if ((y & 1) == 0)
        return (x & 1) == 0 ? 0 : 1;
    return (x & 1) == 0 ? 1 : 2;
}

void bayerPixel(const uchar* src, uchar* dst, int w, int h, int x, int y)
{
    static const int kOrth[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static const int kDiag[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    uchar* out = dst + (long(y) * w + x) * 4;
    const int own = bayerColour(x, y);
    for (int c = 0; c < 3; ++c) {
        if (c == own) {
            out[c] = src[long(y) * w + x];
            continue;
        }
        // Nearest samples of colour c: the orthogonal neighbours when they
        // carry it (green everywhere, red/blue beside a green pixel), else
        // the diagonal ones.
        int sum = 0;
        int n = 0;
        for (const auto& set : {kOrth, kDiag}) {
            for (int i = 0; i < 4; ++i) {
                const int nx = x + set[i][0];
                const int ny = y + set[i][1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || bayerColour(nx, ny) != c)
                    continue;
                sum += src[long(ny) * w + nx];
                ++n;
            }
            if (n > 0)
                break;
        }
        out[c] = n ? static_cast<uchar>((sum + n / 2) / n) : 0;
    }
    out[3] = 0;
}

} // namespace

void BorderBayer2RGBA(const uchar* src, uchar* dst, int w, int h, int y)
{
    if (!src || !dst || w <= 0 || h <= 0 || y < 0 || y >= h)
        return;
    for (int x = 0; x < w; ++x)
        bayerPixel(src, dst, w, h, x, y);
}

void Bayer2RGBA(const uchar* src, uchar* dst, int w, int h)
{
    if (!src || !dst || w <= 0 || h <= 0)
        return;
    BorderBayer2RGBA(src, dst, w, h, 0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 0; x < w; ++x)
            bayerPixel(src, dst, w, h, x, y);
    if (h > 1)
        BorderBayer2RGBA(src, dst, w, h, h - 1);
}

namespace {

void yuv420spTo(const cv::Mat& yuv, uchar* dst, int code)
{
    if (yuv.empty() || !dst)
        return;
    cv::Mat out;
    cv::cvtColor(yuv, out, code);
    if (!out.isContinuous())
        out = out.clone();
    std::memcpy(dst, out.data, out.total() * out.elemSize());
}

} // namespace

void yuv420sp2rgb(cv::Mat yuv, uchar* dst)
{
    yuv420spTo(yuv, dst, cv::COLOR_YUV2RGB_NV21);
}

void yuv420sp2rgba(cv::Mat yuv, uchar* dst)
{
    yuv420spTo(yuv, dst, cv::COLOR_YUV2RGBA_NV21);
}

void yuv420sp2gray(cv::Mat yuv, uchar* dst)
{
    yuv420spTo(yuv, dst, cv::COLOR_YUV2GRAY_420);
}

namespace {

bool yv12To(const uchar* src, uchar* dst, int w, int h, bool flip, int bytes)
{
    if (!src || !dst)
        return false;
    if (w <= 0 || h <= 0)
        return true;
    const uchar* yPlane = src;
    const int cw = w / 2;
    const int chh = h / 2;
    const uchar* vPlane = src + long(w) * h;
    const uchar* uPlane = vPlane + long(cw) * chh;
    for (int y = 0; y < h; ++y) {
        const int outRow = flip ? h - 1 - y : y;
        uchar* out = dst + long(outRow) * w * bytes;
        for (int x = 0; x < w; ++x, out += bytes) {
            const int Y = yPlane[long(y) * w + x];
            if (bytes == 1) {
                out[0] = static_cast<uchar>(Y);
                continue;
            }
            const long ci = cw > 0 && chh > 0
                    ? long(std::min(y / 2, chh - 1)) * cw + std::min(x / 2, cw - 1)
                    : -1;
            const int U = ci >= 0 ? uPlane[ci] - 128 : 0;
            const int V = ci >= 0 ? vPlane[ci] - 128 : 0;
            out[0] = clampByte(Y + ((1436 * V) >> 10));
            out[1] = clampByte(Y - ((352 * U + 731 * V) >> 10));
            out[2] = clampByte(Y + ((1815 * U) >> 10));
            if (bytes == 4)
                out[3] = 0;
        }
    }
    return true;
}

} // namespace

bool YV12_to_Gray(uchar* src, uchar* dst, int w, int h, bool, bool flip)
{
    return yv12To(src, dst, w, h, flip, 1);
}

bool YV12_to_RGB24(uchar* src, uchar* dst, int w, int h, bool, bool flip)
{
    return yv12To(src, dst, w, h, flip, 3);
}

bool YV12_to_RGB32(uchar* src, uchar* dst, int w, int h, bool, bool flip)
{
    return yv12To(src, dst, w, h, flip, 4);
}

void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int) {}

void GenRGB2Gray()
{
    QFile f(QStringLiteral("a.c"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QByteArray text = "int gaRGB2Gray[] = {\n";
    for (int i = 0; i < 768; ++i) {
        if (i % 8 == 0)
            text += "    ";
        text += QByteArray::number(gaRGB2Gray[i]) + ", ";
        if (i % 8 == 7)
            text += "\n";
    }
    text += "};\n";
    f.write(text);
}
