#include "formats/text/TextMetrics.h"

#include <cmath>

namespace formats {

namespace {

// Table entries that stand for no width of their own: tabs and surrogates.
constexpr float kSpecial = -2;
constexpr float kUnmeasured = -1;

}  // namespace

TextMetrics::TextMetrics(Measure measure, float boxWidth, double tabStop)
    : measure_(std::move(measure)), boxWidth_(boxWidth), tabStop_(tabStop), advances_(0x10000, kUnmeasured)
{
    advances_[u'\t'] = kSpecial;
    for (char32_t c = 0xD800; c < 0xE000; ++c) advances_[c] = kSpecial;
}

double TextMetrics::slowAdvance(const char16_t* text, size_t i, size_t n, double x) const
{
    const char16_t c = text[i];
    if (c == u'\t') return (std::floor(x / tabStop_) + 1) * tabStop_ - x;
    if (isHigh(c) && i + 1 < n && isLow(text[i + 1])) {
        const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        auto it = wideAdvances_.find(cp);
        if (it == wideAdvances_.end()) it = wideAdvances_.emplace(cp, measure_(cp)).first;
        return it->second;
    }
    if (isLow(c) && i > 0 && isHigh(text[i - 1])) return 0;  // the pair's width went to its first half
    if (isHigh(c) || isLow(c)) return boxWidth_;               // unpaired
    const float a = isBox(c) ? boxWidth_ : measure_(c);
    advances_[c] = a;
    return a;
}

}  // namespace formats
