// The device context: text in the selected font.
#include "formats/metafile/gdi/DeviceContext.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/gdi/DeviceContextHelpers.h"
#include "formats/text/SymbolFonts.h"

namespace formats::detail {

// ---- text -----------------------------------------------------------------

bool DeviceContext::symbolFont() const { return state.font.charset == SYMBOL_CHARSET || isSymbolFace(state.font.face); }

std::u16string DeviceContext::textOf(std::span<const uint8_t> bytes) const
{
    // For symbol fonts each byte becomes its own code, mapped by face instead of decoded by
    // charset.
    if (!symbolFont()) return decodeAnsi(bytes, state.font.charset);
    std::vector<uint16_t> codes(bytes.begin(), bytes.end());
    return symbolFontText(codes, state.font.face);
}

// Per-byte advances become one advance per UTF-16 unit, summed over the bytes that unit took; e.g.
// a two-byte character with dx {8, 0} gets 8.
std::u16string DeviceContext::textOf(std::span<const uint8_t> bytes, std::vector<double>& dx) const
{
    // dx stays as it is, already one advance per byte.
    if (symbolFont()) return textOf(bytes);  // a code a byte
    std::vector<uint8_t> bytesOfUnit;
    std::u16string text = decodeAnsi(bytes, state.font.charset, bytesOfUnit);
    size_t read = 0;
    for (uint8_t n : bytesOfUnit) read += n;
    // Advances that do not reach the last character are left as they came,
    // and the text is shown without them.
    if (dx.size() < read) return text;
    std::vector<double> units;
    units.reserve(text.size());
    size_t at = 0;
    for (uint8_t n : bytesOfUnit) {
        double advance = 0;
        for (uint8_t k = 0; k < n; ++k) advance += dx[at++];
        units.push_back(advance);
    }
    dx = std::move(units);
    return text;
}

std::u16string DeviceContext::textOf(std::u16string units) const
{
    if (!symbolFont()) return units;
    std::vector<uint16_t> codes(units.begin(), units.end());
    return symbolFontText(codes, state.font.face);
}

bool DeviceContext::textOut(const TextOut& t)
{
    // With TA_UPDATECP the current position is used and the record's reference is ignored.
    PointF reference = (state.textAlign & TA_UPDATECP) ? state.position : t.reference;
    // The opaque box is filled even when the text is empty or a path bracket is open.
    if (t.rect && (t.options & ETO_OPAQUE)) fillRect(*t.rect, LogBrush{BS_SOLID, state.bkColor, 0, nullptr});
    if (t.text.empty() || inPath_) return true;

    TextRun run;
    run.origin = toDevice_.map(reference);
    run.text = t.text;
    // Both mask values hold two bits, so only the full value selects centre or baseline.
    uint32_t h = state.textAlign & TA_CENTER;
    run.halign = h == TA_CENTER ? TextRun::Center : h == TA_RIGHT ? TextRun::Right : TextRun::Left;
    uint32_t v = state.textAlign & TA_BASELINE;
    run.valign = v == TA_BASELINE ? TextRun::Baseline : v == TA_BOTTOM ? TextRun::Bottom : TextRun::Top;
    run.color = state.textColor;
    run.opaque = state.bkMode == OPAQUE;
    run.background = state.bkColor;
    Font font = deviceFont();
    // The x axis's device rotation is added to the font angle in degrees, with y negated for the
    // downward device y; an axis of (0, −1) adds 90.
    if (t.advancedMode) {
        PointF axis = toDevice_.mapVector({1, 0});
        font.angle += std::atan2(-axis.y, axis.x) * 180 / kPi;
    }
    run.glyphs = t.options & ETO_GLYPH_INDEX;
    // The record's advances, one a code; a code that became a surrogate pair
    // gives its second half none.
    size_t characters = run.glyphs ? t.text.size()
                                   : size_t(std::count_if(t.text.begin(), t.text.end(),
                                                          [](char16_t c) { return c < 0xDC00 || c > 0xDFFF; }));
    double logicalAdvance = 0;
    // Advances are used only when there is one per unit or one per character; otherwise they are
    // ignored.
    if (!t.dx.empty() && (t.dx.size() == t.text.size() || t.dx.size() == characters)) {
        double scale = xScale();
        run.advances.reserve(t.text.size());
        size_t k = 0;
        for (char16_t c : t.text) {
            // With one advance per character, a low surrogate gets 0 and uses none.
            bool second = !run.glyphs && c >= 0xDC00 && c <= 0xDFFF && t.dx.size() != t.text.size();
            double dx = second ? 0 : t.dx[k++];
            // Device advances are scaled by xScale, while logicalAdvance keeps the record's units
            // for the position update.
            run.advances.push_back(dx * scale);
            logicalAdvance += dx;
        }
    }

    // The record's clip lasts for this text only.
    const bool clipped = t.rect && (t.options & ETO_CLIPPED);
    std::optional<Region> clip;
    if (clipped) {
        // The whole clip is saved so the rectangle's intersection lasts for this draw only.
        clip = state.clip;
        intersectClip(*t.rect);
    }
    double advance = 0;
    bool drawn = true;
    if (run.glyphs) {
        drawn = canvas().drawGlyphs(run, font);
        for (double a : run.advances) advance += a;
    } else {
        advance = canvas().drawText(run, font);
    }
    if (clipped) state.clip = std::move(clip);

    if (state.textAlign & TA_UPDATECP) {
        // Without given advances, the canvas's device advance is turned back into logical units.
        if (run.advances.empty() && xScale() > 0) logicalAdvance = advance / xScale();
        // The platform moves the position only for left-aligned text.
        if (run.halign == TextRun::Left) state.position.x = reference.x + logicalAdvance;
    }
    return drawn;
}

}  // namespace formats::detail
