// The text of EMF+ records: strings laid out in a rectangle, and runs of
// characters or glyphs at given positions.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/metafile/gdi/DeviceContext.h"
#include "formats/metafile/emfplus/EmfPlusData.h"
#include "formats/metafile/gdi/Region.h"
#include "formats/text/SymbolFonts.h"

namespace formats::detail {

using namespace emfplus;

namespace {

// The characters of a run in a symbol face: its codes as the shapes they
// name, as the face shows them whatever they are. A shape of two UTF-16
// units gives its second no advance.
void showSymbols(TextRun& run, const std::string& face)
{
    std::u16string text;
    std::vector<double> advances;
    for (size_t k = 0; k < run.text.size(); ++k) {
        const uint16_t code = run.text[k];
        text += symbolFontText({&code, 1}, face);
        if (k < run.advances.size()) {
            advances.push_back(run.advances[k]);
            // Padding to the text's length keeps advances aligned with UTF-16 units: a code that
            // became two units gets its advance and then 0. A code that gives no unit loses its
            // advance.
            advances.resize(text.size(), 0.0);
        }
    }
    run.text = std::move(text);
    // Advances are replaced only when the run had some; drawString's runs have none.
    if (!run.advances.empty()) run.advances = std::move(advances);
}

}  // namespace

Outcome EmfPlusPlayer::drawString(uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    // The record's first 28 bytes hold the brush at 0, the string format object at 4, the count of
    // UTF-16 units at 8 and the layout rectangle at 12; the text follows at 28.
    if (!d.has(0, 28)) return Outcome::Broken;
    uint32_t length = d.u32(8);
    RectF layout = d.rectF(12);
    // The count is widened to 64 bits so that a huge length cannot overflow the byte count being
    // checked.
    if (!d.has(28, uint64_t(length) * 2)) return Outcome::Broken;
    Font f;
    Brush b;
    if (Outcome read = font(objectId(flags), f); read != Outcome::Played) return read;
    // The flags' colour bit decides whether the value at 0 is read as a colour or as a brush
    // object; a failed read returns before any work is spent.
    if (Outcome read = brush(flags & kColorFlag, d.u32(0), b); read != Outcome::Played) return read;
    uint32_t align = 0, lineAlign = 0, formatFlags = 0;
    // Without a string format object of at least 20 bytes, all three values stay zero.
    if (const Object* o = find(d.u32(4), ObjectTypeStringFormat); o && o->data.size() >= 20) {
        Data s{o->data};
        formatFlags = s.u32(4);
        align = s.u32(12);
        lineAlign = s.u32(16);
    }
    // The text starts as one empty line and gets a new line at each line feed, with carriage
    // returns dropped; "a\n" gives "a" and an empty line.
    std::vector<std::u16string> lines(1);
    for (uint32_t k = 0; k < length; ++k) {
        char16_t c = char16_t(d.u16(28 + 2 * k));
        if (c == u'\n') {
            lines.emplace_back();
        } else if (c != u'\r') {
            lines.back().push_back(c);
        }
    }
    // Symbol faces are mapped before wrapping, so measuring sees the shapes that will be drawn.
    if (isSymbolFace(f.face))
        for (std::u16string& line : lines) {
            TextRun shown;
            shown.text = std::move(line);
            showSymbols(shown, f.face);
            line = std::move(shown.text);
        }
    if (!spend(length)) return Outcome::NotPlayed;
    Affine dev = toDevice();
    double em = std::abs(f.height), lineHeight = em * 1.15;
    // The layout width is scaled by the length of the transformed x axis; for example, dev.a 2,
    // dev.b 0 and width 50 give 100 device pixels.
    double deviceWidth = std::hypot(dev.a, dev.b) * layout.width();
    bool sized = layout.width() > 0 && layout.height() > 0;
    if (sized && !(formatFlags & StringFormatNoWrap)) {
        // Words wrap at the layout rectangle's width, unless told not to;
        // a word longer than the width keeps a line of its own.
        std::vector<std::u16string> wrapped;
        for (const std::u16string& line : lines) {
            std::u16string current;
            size_t at = 0;
            // Using <= lets an empty line or a trailing space yield one empty word; setting at to
            // end + 1 past the last word ends the loop.
            while (at <= line.size()) {
                size_t end = line.find(u' ', at);
                if (end == std::u16string::npos) end = line.size();
                std::u16string word = line.substr(at, end - at);
                std::u16string tried = current.empty() ? word : current + u' ' + word;
                // Because current must be non-empty, the first word always goes on the line, even
                // if it is wider than the layout.
                if (!current.empty() && dc_.canvas().measureText(tried, f) > deviceWidth) {
                    wrapped.push_back(current);
                    current = word;
                } else {
                    current = tried;
                }
                at = end + 1;
            }
            wrapped.push_back(current);
            // Once more than 4096 wrapped lines exist, the source lines not yet wrapped are
            // dropped, because lines is replaced by wrapped.
            if (wrapped.size() > 4096) break;
        }
        lines = std::move(wrapped);
    }
    // The layout rectangle clips, unless the format says not to.
    auto keep = dc_.state.clip;
    if (sized && !(formatFlags & StringFormatNoClip)) {
        Region r;
        // If the layout's pixels cannot be made, the string is drawn without the layout clip.
        if (deviceRegion(rectPath(layout), FillRule::Alternate, r) == Outcome::Played) dc_.combineClip(r, RGN_AND);
    }
    double block = lineHeight * double(lines.size());
    // The block is offset in device pixels: near gives 0, centre gives half the space left, far
    // gives all of it. A 100 px layout with 3 lines of 20 gives a centre top of 20; a taller block
    // gives a negative top.
    double top = !sized || lineAlign == StringAlignmentNear ? 0 : lineAlign == StringAlignmentCenter ? (std::hypot(dev.c, dev.d) * layout.height() - block) / 2
                                                               : std::hypot(dev.c, dev.d) * layout.height() - block;
    PointF corner = dev.map({layout.left, layout.top});
    // Unit vectors along the transformed axes let device-pixel offsets follow a rotated or sheared
    // layout.
    PointF across = dev.mapVector({1, 0}), down = dev.mapVector({0, 1});
    double la = std::hypot(across.x, across.y), ld = std::hypot(down.x, down.y);
    if (la > 0) across = {across.x / la, across.y / la};
    if (ld > 0) down = {down.x / ld, down.y / ld};
    for (size_t i = 0; i < lines.size(); ++i) {
        // An empty line still takes its place, because y is found from i.
        if (lines[i].empty()) continue;
        TextRun run;
        run.text = lines[i];
        run.color = b.color;
        run.alpha = b.alpha;
        run.valign = TextRun::Top;
        double x = !sized || align == StringAlignmentNear ? 0 : align == StringAlignmentCenter ? deviceWidth / 2 : deviceWidth;
        run.halign = !sized || align == StringAlignmentNear ? TextRun::Left
                     : align == StringAlignmentCenter ? TextRun::Center
                                                      : TextRun::Right;
        double y = top + lineHeight * double(i);
        run.origin = {corner.x + across.x * x + down.x * y, corner.y + across.y * x + down.y * y};
        dc_.canvas().drawText(run, f);
    }
    // Restoring the saved clip keeps the layout clip from narrowing later records.
    dc_.state.clip = std::move(keep);
    return Outcome::Played;
}

Outcome EmfPlusPlayer::drawDriverString(uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    if (!d.has(0, 16)) return Outcome::Broken;
    // Each code takes 10 bytes: a 2-byte code at 16, then an 8-byte position block after all the
    // codes. A 24-byte matrix follows the positions when the value at 8 is non-zero.
    uint32_t options = d.u32(4), count = d.u32(12);
    if (!d.has(16, uint64_t(count) * 10)) return Outcome::Broken;
    // Here the work is spent before the font and brush are read, unlike in drawString.
    if (!spend(count)) return Outcome::NotPlayed;
    // Without the lookup flag the codes are glyph numbers of the font's face.
    const bool glyphs = !(options & DriverStringOptionsCmapLookup);
    Font f;
    Brush b;
    if (Outcome read = font(objectId(flags), f); read != Outcome::Played) return read;
    if (Outcome read = brush(flags & kColorFlag, d.u32(0), b); read != Outcome::Played) return read;
    Affine dev = toDevice();
    // The record's matrix is applied before the world-to-device transform; if its bytes are
    // missing, it is ignored.
    if (d.u32(8) && d.has(16 + size_t(count) * 10, 24)) dev = d.matrix(16 + size_t(count) * 10).then(dev);
    const size_t positions = 16 + size_t(count) * 2;
    auto position = [&](uint32_t k) { return PointF{d.f(positions + 8 * k), d.f(positions + 8 * k + 4)}; };
    auto draw = [&](TextRun& run) {
        run.valign = TextRun::Baseline;
        run.color = b.color;
        run.alpha = b.alpha;
        run.glyphs = glyphs;
        if (!glyphs) {
            if (isSymbolFace(f.face)) showSymbols(run, f.face);
            dc_.canvas().drawText(run, f);
            return true;
        }
        return dc_.canvas().drawGlyphs(run, f);
    };
    if (count == 0) return Outcome::Played;
    // One position and the rest by the font's advances, or the positions on
    // one level line: one run. Otherwise a run for each code.
    bool level = (options & DriverStringOptionsRealizedAdvance) || (dev.b == 0 && dev.c == 0);
    for (uint32_t k = 1; k < count && level && !(options & DriverStringOptionsRealizedAdvance); ++k) level = position(k).y == position(0).y;
    if (level) {
        TextRun run;
        for (uint32_t k = 0; k < count; ++k) run.text.push_back(char16_t(d.u16(16 + 2 * k)));
        run.origin = dev.map(position(0));
        if (!(options & DriverStringOptionsRealizedAdvance)) {
            // Advances are the gaps between x positions, scaled by dev.a, and the last code
            // repeats the gap before it; x 0, 10, 25 with dev.a 2 gives 20, 30, 30.
            for (uint32_t k = 0; k + 1 < count; ++k) run.advances.push_back(dev.a * (position(k + 1).x - position(k).x));
            run.advances.push_back(count > 1 ? run.advances.back() : 0);
        }
        // Text runs always report drawn; only drawGlyphs can fail.
        return draw(run) ? Outcome::Played : Outcome::NotPlayed;
    }
    for (uint32_t k = 0; k < count; ++k) {
        TextRun run;
        run.text.push_back(char16_t(d.u16(16 + 2 * k)));
        run.origin = dev.map(position(k));
        // The first glyph that cannot be drawn stops the record, leaving the earlier ones drawn.
        if (!draw(run)) return Outcome::NotPlayed;
    }
    return Outcome::Played;
}

}  // namespace formats::detail
