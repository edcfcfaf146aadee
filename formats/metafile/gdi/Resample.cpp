/*
 * Shrinks part of an image by one of three rules. taps finds, for each output column or row, the
 * source pixels its span touches and how much of the first and last it covers; the bitwise modes
 * combine the pixels covered at least half, and the average weighs every pixel by the area it
 * covers.
 */
#include "formats/metafile/gdi/Resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace formats {

namespace {

// The source pixels one output pixel covers along an axis, with the part of
// each it covers.
struct Tap {
    int first = 0, last = 0;       // source pixels, inclusive
    double firstPart = 1, lastPart = 1;
};

std::vector<Tap> taps(double from, double length, int count, int limit)
{
    std::vector<Tap> out(static_cast<size_t>(count));
    const double step = length / count;
    // Output i covers from + i * step to one step further: 10 pixels into 4 gives step 2.5, and
    // output 1 covers 2.5 to 5, pixels 2 to 4 with parts 0.5, 1 and 1. Both ends are clamped into
    // the image.
    for (int i = 0; i < count; ++i) {
        double a = from + i * step, b = a + step;
        Tap& t = out[size_t(i)];
        t.first = std::clamp(int(std::floor(a)), 0, limit - 1);
        t.last = std::clamp(int(std::ceil(b)) - 1, t.first, limit - 1);
        t.firstPart = std::min(b, double(t.first + 1)) - std::max(a, double(t.first));
        t.lastPart = t.last == t.first ? t.firstPart : b - t.last;
        // Parts stay above zero, so the area and covered sums below are never zero.
        t.firstPart = std::max(t.firstPart, 1e-9);
        t.lastPart = std::max(t.lastPart, 1e-9);
    }
    return out;
}

double weight(const Tap& t, int k) { return k == t.first ? t.firstPart : k == t.last ? t.lastPart : 1.0; }

}  // namespace

Image shrinkImage(const Image& image, const RectF& source, int width, int height, Shrink mode)
{
    Image out = makeImage(width, height);
    out.hasAlpha = image.hasAlpha;
    const auto columns = taps(source.left, source.width(), width, image.width);
    const auto rows = taps(source.top, source.height(), height, image.height);

    if (mode != Shrink::Average) {
        // Bits combined over the pixels whose centres lie in the area, or the
        // nearest one when none does.
        for (int y = 0; y < height; ++y) {
            const Tap& ty = rows[size_t(y)];
            for (int x = 0; x < width; ++x) {
                const Tap& tx = columns[size_t(x)];
                uint32_t bits = mode == Shrink::And ? 0xFFFFFFFFu : 0;
                bool any = false;
                for (int sy = ty.first; sy <= ty.last; ++sy) {
                    // Along an axis with more than one pixel, those covered less than half are
                    // left out; all 32 bits combine, alpha included.
                    if (weight(ty, sy) < 0.5 && ty.last > ty.first) continue;
                    for (int sx = tx.first; sx <= tx.last; ++sx) {
                        if (weight(tx, sx) < 0.5 && tx.last > tx.first) continue;
                        uint32_t px = image.pixel(sx, sy);
                        bits = mode == Shrink::And ? bits & px : bits | px;
                        any = true;
                    }
                }
                out.pixels[size_t(y) * size_t(width) + size_t(x)] = any ? bits : image.pixel(tx.first, ty.first);
            }
        }
        return out;
    }

    // Columns first, into a row of sums per channel, then the rows they make.
    std::vector<double> sums(size_t(width) * 4);
    // Per output row, sums holds for each column the channels weighted by coverage and alpha, then
    // that weight alone; area is the row's total coverage.
    for (int y = 0; y < height; ++y) {
        const Tap& ty = rows[size_t(y)];
        std::fill(sums.begin(), sums.end(), 0.0);
        double area = 0;
        for (int sy = ty.first; sy <= ty.last; ++sy) {
            const double wy = weight(ty, sy);
            area += wy;
            const uint32_t* line = &image.pixels[size_t(sy) * size_t(image.width)];
            for (int x = 0; x < width; ++x) {
                const Tap& tx = columns[size_t(x)];
                double* s = &sums[size_t(x) * 4];
                for (int sx = tx.first; sx <= tx.last; ++sx) {
                    const uint32_t px = line[sx];
                    const double w = wy * weight(tx, sx);
                    const double a = image.hasAlpha ? (px >> 24) / 255.0 : 1.0;
                    s[0] += w * a * ((px >> 16) & 0xFF);
                    s[1] += w * a * ((px >> 8) & 0xFF);
                    s[2] += w * a * (px & 0xFF);
                    s[3] += w * a;
                }
            }
        }
        for (int x = 0; x < width; ++x) {
            const Tap& tx = columns[size_t(x)];
            double covered = 0;
            for (int sx = tx.first; sx <= tx.last; ++sx) covered += weight(tx, sx);
            const double* s = &sums[size_t(x) * 4];
            // Alpha is the mean over covered times area; colours are divided by the alpha weight,
            // so transparent pixels add nothing and an area with none comes out as zero.
            const double alpha = s[3] / (covered * area);
            auto channel = [&](double v) {
                return uint32_t(std::clamp(std::lround(s[3] > 0 ? v / s[3] : 0), 0l, 255l));
            };
            const uint32_t a = image.hasAlpha ? uint32_t(std::clamp(std::lround(alpha * 255), 0l, 255l)) : 0xFF;
            out.pixels[size_t(y) * size_t(width) + size_t(x)] =
                a << 24 | channel(s[0]) << 16 | channel(s[1]) << 8 | channel(s[2]);
        }
    }
    return out;
}

}  // namespace formats
