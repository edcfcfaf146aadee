#include "formats/metafile/emfplus/ImageEffects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "formats/ByteReader.h"
#include "formats/metafile/emfplus/EmfPlusConstants.h"

namespace formats::detail {

using namespace emfplus;

namespace {

// The size of each effect's parameter block, or of its fixed part, in the order of ImageEffectKind.
constexpr size_t kBlockSizes[] = {8, 8, 12, 12, 1024, 100, 12, 12, 4, 8, 8};
static_assert(std::size(kBlockSizes) == std::size(kImageEffectGuids));

// The curve adjustments of a ColorCurveEffect, and the channels it acts on.
enum Curve { Exposure, Density, Contrast, Highlight, Shadow, Midtone, WhiteSaturation, BlackSaturation };
enum Channel { AllChannels, RedChannel, GreenChannel, BlueChannel };

double held(double v, double low, double high) { return std::isfinite(v) ? std::clamp(v, low, high) : 0.0; }

uint8_t byteOf(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// ---- effects on each channel's values ------------------------------------------

// A value of each of red, green, blue and alpha for each value before.
struct Tables {
    std::array<uint8_t, 256> r, g, b, a;
    Tables()
    {
        for (int v = 0; v < 256; ++v) r[v] = g[v] = b[v] = a[v] = uint8_t(v);
    }
    template <class F> void colours(F f)
    {
        for (int v = 0; v < 256; ++v) r[v] = g[v] = b[v] = byteOf(f(double(v)));
    }
};

// Values spread out from mid-grey, or drawn in to it, by a level from -100 to 100.
double contrasted(double v, double level)
{
    const double factor = level >= 0 ? 100 / std::max(100 - level, 0.5) : (100 + level) / 100;
    return (v - 127.5) * factor + 127.5;
}

// Mid values lightened (level above 0) or darkened, the ends kept.
double midtoned(double v, double level) { return 255 * std::pow(v / 255, std::exp2(-level / 100)); }

double curved(double v, Curve curve, double level)
{
    switch (curve) {
    case Exposure: return v * std::exp2(level / 128);
    case Density: return 255 * std::pow(v / 255, std::exp2(-level / 128));  // a lower density is darker
    case Contrast: return contrasted(v, level);
    case Highlight: return v < 128 ? v : 128 + (v - 128) * (1 + level / 100);
    case Shadow: return v >= 128 ? v : 128 - (128 - v) * (1 - level / 100);
    case Midtone: return midtoned(v, level);
    case WhiteSaturation: return v * 255 / std::max(level, 1.0);
    case BlackSaturation: return level >= 255 ? (v >= 255 ? 255 : 0) : (v - level) * 255 / (255 - level);
    }
    return v;
}

Tables tablesOf(const ImageEffect& e)
{
    Tables t;
    const auto& p = e.values;
    switch (e.kind) {
    case BrightnessContrastEffect:
        t.colours([&](double v) { return contrasted(v + p[0], p[1]); });
        break;
    case ColorBalanceEffect: {
        // Towards the colour (above 0) or its opposite: a share of the headroom, or of the value.
        auto shifted = [](double v, double level) { return level >= 0 ? v + (255 - v) * level / 100 : v * (1 + level / 100); };
        for (int v = 0; v < 256; ++v) {
            t.r[v] = byteOf(shifted(v, p[0]));
            t.g[v] = byteOf(shifted(v, p[1]));
            t.b[v] = byteOf(shifted(v, p[2]));
        }
        break;
    }
    case ColorCurveEffect: {
        const Curve curve = Curve(p[0]);
        const Channel channel = Channel(p[1]);
        for (int v = 0; v < 256; ++v) {
            const uint8_t c = byteOf(curved(v, curve, p[2]));
            if (channel == AllChannels || channel == RedChannel) t.r[v] = c;
            if (channel == AllChannels || channel == GreenChannel) t.g[v] = c;
            if (channel == AllChannels || channel == BlueChannel) t.b[v] = c;
        }
        break;
    }
    case ColorLookupTableEffect:
        std::copy_n(e.tables.begin(), 256, t.b.begin());
        std::copy_n(e.tables.begin() + 256, 256, t.g.begin());
        std::copy_n(e.tables.begin() + 512, 256, t.r.begin());
        std::copy_n(e.tables.begin() + 768, 256, t.a.begin());
        break;
    case LevelsEffect: {
        // Above the highlight's per cent white, below the shadow's black, the midtone's curve between.
        const double high = p[0] * 2.55, low = p[2] * 2.55;
        t.colours([&](double v) {
            if (high <= low) return v >= high ? 255.0 : 0.0;
            return midtoned(std::clamp((v - low) / (high - low), 0.0, 1.0) * 255, p[1]);
        });
        break;
    }
    default: break;
    }
    return t;
}

template <class F> Image eachPixel(const Image& in, F f)
{
    Image out = makeImage(in.width, in.height);
    const size_t n = size_t(in.width) * size_t(in.height);
    bool alpha = false;
    for (size_t k = 0; k < n; ++k) {
        out.pixels[k] = f(in.pixels[k]);
        alpha = alpha || (out.pixels[k] >> 24) != 255;
    }
    out.hasAlpha = alpha;
    return out;
}

uint32_t pixelOf(double r, double g, double b, uint32_t alpha)
{
    return alpha << 24 | uint32_t(byteOf(r)) << 16 | uint32_t(byteOf(g)) << 8 | byteOf(b);
}

// ---- hue, saturation and lightness ----------------------------------------------

struct Hsl {
    double h, s, l;  // degrees counter-clockwise from red; 0 to 1; 0 to 1
};

Hsl hslOf(double r, double g, double b)
{
    r /= 255, g /= 255, b /= 255;
    const double high = std::max({r, g, b}), low = std::min({r, g, b}), l = (high + low) / 2, d = high - low;
    if (d <= 0) return {0, 0, l};
    const double s = d / (1 - std::abs(2 * l - 1));
    double h = high == r ? std::fmod((g - b) / d + 6, 6) : high == g ? (b - r) / d + 2 : (r - g) / d + 4;
    return {h * 60, s, l};
}

std::array<double, 3> rgbOf(Hsl c)
{
    const double chroma = (1 - std::abs(2 * c.l - 1)) * c.s, h = std::fmod(std::fmod(c.h, 360) + 360, 360) / 60;
    const double x = chroma * (1 - std::abs(std::fmod(h, 2) - 1)), m = c.l - chroma / 2;
    double r = 0, g = 0, b = 0;
    switch (int(h)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    return {(r + m) * 255, (g + m) * 255, (b + m) * 255};
}

// Towards 1 (a level above 0) by its share of what is left, or towards 0.
double towards(double v, double level) { return level >= 0 ? v + (1 - v) * level / 100 : v * (1 + level / 100); }

Image hueSaturationLightness(const ImageEffect& e, const Image& in)
{
    const double hue = e.values[0], saturation = e.values[1], lightness = e.values[2];
    return eachPixel(in, [&](uint32_t px) {
        Hsl c = hslOf((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
        c.h += hue;
        c.s = towards(c.s, saturation);
        c.l = towards(c.l, lightness);
        const auto rgb = rgbOf(c);
        return pixelOf(rgb[0], rgb[1], rgb[2], px >> 24);
    });
}

// The pixel's colour moved along the tint's hue, whose colour at full
// strength is the hue's pure colour less its own grey: towards the hue for
// an amount above 0, away from it (towards its opposite) below. The hue
// turns clockwise from blue, against the turn of hue angles.
Image tinted(const ImageEffect& e, const Image& in)
{
    const auto pure = rgbOf({240 - e.values[0], 1, 0.5});
    const double grey = 0.299 * pure[0] + 0.587 * pure[1] + 0.114 * pure[2], amount = e.values[1] / 100;
    const double dr = (pure[0] - grey) * amount, dg = (pure[1] - grey) * amount, db = (pure[2] - grey) * amount;
    return eachPixel(in, [&](uint32_t px) {
        return pixelOf(((px >> 16) & 0xFF) + dr, ((px >> 8) & 0xFF) + dg, (px & 0xFF) + db, px >> 24);
    });
}

// The row vector of red, green, blue, alpha (0 to 1) and 1 times the matrix, five rows of five.
Image colorMatrixed(const ImageEffect& e, const Image& in)
{
    const auto& m = e.values;
    return eachPixel(in, [&](uint32_t c) {
        const double v[5] = {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0, 1};
        double out[4];
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int i = 0; i < 5; ++i) sum += v[i] * m[size_t(i * 5 + j)];
            out[j] = std::clamp(sum, 0.0, 1.0) * 255;
        }
        return pixelOf(out[0], out[1], out[2], byteOf(out[3]));
    });
}

// ---- red eyes ----------------------------------------------------------------------

// In the areas, a pixel more red than green and blue loses its red to their mean.
Image redEyesCorrected(const ImageEffect& e, const Image& in)
{
    const size_t w = size_t(in.width), h = size_t(in.height);
    // How many areas cover each pixel, from corners marked once an area.
    std::vector<int32_t> cover((w + 1) * (h + 1), 0);
    for (size_t k = 0; k + 3 < e.areas.size(); k += 4) {
        auto at = [](int32_t v, size_t size) { return size_t(std::clamp<int64_t>(v, 0, int64_t(size))); };
        const size_t l = at(e.areas[k], w), t = at(e.areas[k + 1], h), r = at(e.areas[k + 2], w), b = at(e.areas[k + 3], h);
        if (l >= r || t >= b) continue;
        ++cover[t * (w + 1) + l];
        --cover[t * (w + 1) + r];
        --cover[b * (w + 1) + l];
        ++cover[b * (w + 1) + r];
    }
    for (size_t y = 0; y <= h; ++y)
        for (size_t x = 0; x <= w; ++x) {
            int32_t& c = cover[y * (w + 1) + x];
            if (x > 0) c += cover[y * (w + 1) + x - 1];
            if (y > 0) c += cover[(y - 1) * (w + 1) + x];
            if (x > 0 && y > 0) c -= cover[(y - 1) * (w + 1) + x - 1];
        }
    size_t k = 0;
    return eachPixel(in, [&](uint32_t px) {
        const size_t x = k % w, y = k / w;
        ++k;
        const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        if (cover[y * (w + 1) + x] <= 0 || r <= std::max(g, b)) return px;
        return (px & 0xFF00FFFFu) | ((g + b) / 2) << 16;
    });
}

// ---- blur and sharpen --------------------------------------------------------------

// The half-widths of three box blurs one after the other that come close
// to a Gaussian blur of `sigma` pixels.
std::array<int, 3> boxes(double sigma)
{
    if (!(sigma > 0)) return {0, 0, 0};
    const double ideal = std::sqrt(4 * sigma * sigma + 1);
    int narrow = int(std::floor(ideal));
    if (narrow % 2 == 0) --narrow;
    const double narrowOnes = (12 * sigma * sigma - 3.0 * narrow * narrow - 12.0 * narrow - 9) / (-4.0 * narrow - 4);
    const long many = std::lround(narrowOnes);
    std::array<int, 3> out;
    for (int k = 0; k < 3; ++k) out[size_t(k)] = ((k < many ? narrow : narrow + 2) - 1) / 2;
    return out;
}

// A box blur of half-width `k` along `n` values `stride` apart, the ends
// repeated beyond them; a running sum makes it the same work for any width.
void boxBlur(uint16_t* values, size_t stride, size_t n, int k, std::vector<uint16_t>& line)
{
    if (k <= 0 || n == 0) return;
    auto at = [&](int64_t i) { return uint32_t(values[size_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1)) * stride]); };
    const uint64_t width = 2 * uint64_t(k) + 1;
    uint64_t sum = uint64_t(k + 1) * at(0);
    const int64_t inside = std::min<int64_t>(k, int64_t(n) - 1);
    for (int64_t j = 1; j <= inside; ++j) sum += at(j);
    sum += uint64_t(k - inside) * at(int64_t(n) - 1);
    line.resize(n);
    for (size_t i = 0; i < n; ++i) {
        line[i] = uint16_t((sum + width / 2) / width);
        sum += at(int64_t(i) + k + 1);
        sum -= at(int64_t(i) - k);
    }
    for (size_t i = 0; i < n; ++i) values[i * stride] = line[i];
}

void blurPlane(std::vector<uint16_t>& plane, size_t w, size_t h, const std::array<int, 3>& radii,
               std::vector<uint16_t>& line)
{
    for (int k : radii) {
        for (size_t y = 0; y < h; ++y) boxBlur(&plane[y * w], 1, w, k, line);
        for (size_t x = 0; x < w; ++x) boxBlur(&plane[x], w, h, k, line);
    }
}

// Blur: the picture (grown by the margin, transparent there) blurred with
// its colours weighted by their opacity. Sharpen: each colour moved away
// from its blurred neighbourhood by the amount, the opacity kept. Planes of
// colour times opacity, 0 to 255 * 255, one channel at a time.
Image neighbourhood(const ImageEffect& e, const Image& in)
{
    const bool sharpen = e.kind == SharpenEffect;
    const int margin = imageEffectMargin(e);
    const size_t w = size_t(in.width) + 2 * size_t(margin), h = size_t(in.height) + 2 * size_t(margin);
    const auto radii = boxes(e.values[0] / 3);
    auto source = [&](size_t x, size_t y) -> uint32_t {
        if (x < size_t(margin) || y < size_t(margin) || x >= size_t(margin) + size_t(in.width) ||
            y >= size_t(margin) + size_t(in.height))
            return 0;
        const uint32_t px = in.pixel(int(x) - margin, int(y) - margin);
        return in.hasAlpha ? px : px | 0xFF000000u;
    };
    std::vector<uint16_t> opacity(w * h), plane(w * h), line;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) opacity[y * w + x] = uint16_t((source(x, y) >> 24) * 255);
    if (!sharpen) blurPlane(opacity, w, h, radii, line);
    Image out = makeImage(int(w), int(h));
    std::fill_n(out.pixels.get(), w * h, 0u);
    const double amount = sharpen ? e.values[1] / 100 : 0;
    for (int shift : {16, 8, 0}) {
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const uint32_t px = source(x, y);
                plane[y * w + x] = uint16_t(((px >> shift) & 0xFF) * (px >> 24));
            }
        std::vector<uint16_t> before = sharpen ? plane : std::vector<uint16_t>();
        blurPlane(plane, w, h, radii, line);
        for (size_t k = 0; k < w * h; ++k) {
            const double a = opacity[k];
            double v = plane[k];
            if (sharpen) v = before[k] + amount * (double(before[k]) - v);
            const double colour = a > 0 ? v * 255 / a : 0;
            out.pixels[k] |= uint32_t(byteOf(colour)) << shift;
        }
    }
    bool alpha = false;
    for (size_t k = 0; k < w * h; ++k) {
        const uint32_t a = (uint32_t(opacity[k]) + 127) / 255;
        out.pixels[k] |= a << 24;
        alpha = alpha || a != 255;
    }
    out.hasAlpha = alpha;
    return out;
}

}  // namespace

Outcome readImageEffect(std::span<const uint8_t> guid, std::span<const uint8_t> block, ImageEffect& out)
{
    if (guid.size() < 16) return Outcome::Broken;
    const auto* known = std::find_if(std::begin(kImageEffectGuids), std::end(kImageEffectGuids),
                                     [&](const auto& g) { return std::equal(g.begin(), g.end(), guid.begin()); });
    if (known == std::end(kImageEffectGuids)) return Outcome::NotPlayed;
    const auto kind = ImageEffectKind(known - std::begin(kImageEffectGuids));
    if (block.size() < kBlockSizes[kind]) return Outcome::Broken;
    auto i32 = [&](size_t at) { return double(int32_t(le32(block.data() + at))); };
    auto f32 = [&](size_t at) { return double(std::bit_cast<float>(le32(block.data() + at))); };
    out = ImageEffect{};
    out.kind = kind;
    auto& v = out.values;
    switch (kind) {
    case BlurEffect: v = {held(f32(0), 0, 255), le32(block.data() + 4) ? 1.0 : 0.0}; break;
    case BrightnessContrastEffect: v = {held(i32(0), -255, 255), held(i32(4), -100, 100)}; break;
    case ColorBalanceEffect:
    case HueSaturationLightnessEffect:
        for (size_t k = 0; k < 3; ++k) v.push_back(held(i32(4 * k), -100, 100));
        if (kind == HueSaturationLightnessEffect) v[0] = held(i32(0), -180, 180);
        break;
    case ColorCurveEffect: {
        const uint32_t curve = le32(block.data()), channel = le32(block.data() + 4);
        if (curve > BlackSaturation || channel > BlueChannel) return Outcome::Broken;
        const double range = curve <= Density ? 255 : curve >= WhiteSaturation ? 255 : 100;
        v = {double(curve), double(channel), held(i32(8), curve >= WhiteSaturation ? 0 : -range, range)};
        break;
    }
    case ColorLookupTableEffect: out.tables.assign(block.begin(), block.begin() + 1024); break;
    case ColorMatrixEffect:
        for (size_t k = 0; k < 25; ++k) v.push_back(std::isfinite(f32(4 * k)) ? f32(4 * k) : 0.0);
        break;
    case LevelsEffect: v = {held(i32(0), 0, 100), held(i32(4), -100, 100), held(i32(8), 0, 100)}; break;
    case RedEyeCorrectionEffect: {
        const int32_t count = int32_t(le32(block.data()));
        if (count < 0 || uint64_t(count) > (block.size() - 4) / 16) return Outcome::Broken;
        for (size_t k = 0; k < size_t(count) * 4; ++k) out.areas.push_back(int32_t(le32(block.data() + 4 + 4 * k)));
        break;
    }
    case SharpenEffect: v = {held(f32(0), 0, 255), held(f32(4), 0, 100)}; break;
    case TintEffect: v = {held(i32(0), -180, 180), held(i32(4), -100, 100)}; break;
    }
    return Outcome::Played;
}

int imageEffectMargin(const ImageEffect& effect)
{
    return effect.kind == BlurEffect && effect.values[1] != 0 ? int(std::ceil(effect.values[0])) : 0;
}

uint64_t imageEffectPasses(const ImageEffect& effect)
{
    switch (effect.kind) {
    // Four planes, a box blur three times along and three times down each, and their setting up.
    case BlurEffect: return 28;
    case SharpenEffect: return 30;
    case ColorMatrixEffect:
    case HueSaturationLightnessEffect:
    case TintEffect: return 2;
    // The areas' cover, its sums, and the pixels.
    case RedEyeCorrectionEffect: return 3;
    default: return 1;
    }
}

Image applyImageEffect(const ImageEffect& effect, const Image& picture)
{
    switch (effect.kind) {
    case BlurEffect:
    case SharpenEffect: return neighbourhood(effect, picture);
    case ColorMatrixEffect: return colorMatrixed(effect, picture);
    case HueSaturationLightnessEffect: return hueSaturationLightness(effect, picture);
    case TintEffect: return tinted(effect, picture);
    case RedEyeCorrectionEffect: return redEyesCorrected(effect, picture);
    default: {
        const Tables t = tablesOf(effect);
        return eachPixel(picture, [&](uint32_t px) {
            const uint32_t a = picture.hasAlpha ? px >> 24 : 255;
            return uint32_t(t.a[a]) << 24 | uint32_t(t.r[(px >> 16) & 0xFF]) << 16 | uint32_t(t.g[(px >> 8) & 0xFF]) << 8 |
                   t.b[px & 0xFF];
        });
    }
    }
}

}  // namespace formats::detail
