#pragma once
// The widths of plain text as the text view lays it out, the same on every
// thread that measures it: each character its font's advance, a tab to the
// next stop, control characters (NUL and the like, line and paragraph
// separators) a box of one width, a surrogate pair its character's advance
// on its first half and nothing on its second, a lone surrogate a box.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace formats {

class TextMetrics {
public:
    // The advance of a character that is neither a tab nor a box.
    using Measure = std::function<float(char32_t)>;
    TextMetrics(Measure measure, float boxWidth, double tabStop);

    static bool isBox(char16_t c)
    {
        return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    }
    static bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
    static bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

    // The advance of text[i] when it starts at x; text[0, n) are the units
    // around it, a pair never split between two such runs.
    double advance(const char16_t* text, size_t i, size_t n, double x) const
    {
        const float a = advances_[text[i]];
        return a >= 0 ? a : slowAdvance(text, i, n, x);
    }
    float boxWidth() const { return boxWidth_; }
    // Measuring goes on with another function (of another thread's font)
    // that gives the same advances.
    void setMeasure(Measure measure) { measure_ = std::move(measure); }

private:
    double slowAdvance(const char16_t* text, size_t i, size_t n, double x) const;

    Measure measure_;
    float boxWidth_;
    double tabStop_;
    // Advances of the characters of the BMP, measured as first needed, and
    // of the characters above it by code point.
    mutable std::vector<float> advances_;
    mutable std::unordered_map<char32_t, float> wideAdvances_;
};

}  // namespace formats
