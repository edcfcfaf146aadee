// Records of an enhanced metafile that draw text: strings of characters or
// glyph numbers, one or several a record.
#include <string>

#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/emf/EmfPlayer.h"

namespace formats::detail {

Outcome EmfPlayer::textRecord(uint32_t type, const Record& r)
{
    switch (type) {
    case EMR_EXTTEXTOUTA: return text(r, false);
    case EMR_EXTTEXTOUTW: return text(r, true);
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW:
        // A count, then an EMRTEXT of 40 bytes a string, as many as the record holds.
        if (!r.has(40) || r.u(36) > (r.size() - 40) / 40) return Outcome::Broken;
        for (size_t k = 0; k < r.u(36); ++k)
            if (Outcome o = text(r, type == EMR_POLYTEXTOUTW, 40 + 40 * k); o != Outcome::Played) return o;
        return Outcome::Played;
    case EMR_SMALLTEXTOUT: return smallText(r);
    default: return Outcome::NotPlayed;
    }
}

Outcome EmfPlayer::text(const Record& r, bool wide, size_t at)
{
    if (r.size() < at + 40) return Outcome::Broken;
    DeviceContext::TextOut t;
    t.advancedMode = r.u(24) == 2;
    t.reference = r.point(at);
    uint64_t chars = r.u(at + 8);
    t.options = r.u(at + 16);
    t.rect = r.rect(at + 20);
    std::span<const uint8_t> string;
    if (!r.part(r.u(at + 12), chars * (wide ? 2 : 1), string)) return Outcome::Broken;
    size_t codes = size_t(chars);
    // Glyph numbers of the selected face instead of characters; one byte a
    // code names no glyph, and is read as a character.
    if (!wide) t.options &= ~ETO_GLYPH_INDEX;
    if (t.options & ETO_GLYPH_INDEX) {
        for (size_t k = 0; k < chars; ++k) t.text.push_back(char16_t(le16(string.data() + 2 * k)));
    } else if (wide) {
        std::u16string units;
        units.reserve(size_t(chars));
        for (size_t k = 0; k < chars; ++k) units.push_back(char16_t(le16(string.data() + 2 * k)));
        while (!units.empty() && units.back() == 0) units.pop_back();
        codes = units.size();
        t.text = dc_.textOf(std::move(units));
    }
    // One advance a code; advances that do not fit are dropped, the text is still shown.
    uint64_t step = (t.options & ETO_PDY) ? 8 : 4;
    std::span<const uint8_t> dx;
    if (r.u(at + 36) != 0 && codes > 0 && r.part(r.u(at + 36), codes * step, dx))
        for (size_t k = 0; k < codes; ++k) t.dx.push_back(int32_t(le32(dx.data() + k * step)));
    if (!wide) t.text = dc_.textOf(string.first(size_t(chars)), t.dx);  // the advances of a byte each, to a character each
    return dc_.textOut(t) ? Outcome::Played : Outcome::NotPlayed;
}

Outcome EmfPlayer::smallText(const Record& r)
{
    enum : uint32_t { ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200 };
    if (r.size() < 36) return Outcome::Broken;
    DeviceContext::TextOut t;
    t.reference = r.point(8);
    uint64_t chars = r.u(16);
    t.options = r.u(20);
    t.advancedMode = r.u(24) == 2;
    size_t at = 36;
    if (!(t.options & ETO_NO_RECT)) {
        if (r.size() < 52) return Outcome::Broken;
        t.rect = r.rect(36);
        at = 52;
    }
    bool narrow = t.options & ETO_SMALL_CHARS;
    std::span<const uint8_t> string;
    if (!r.part(uint32_t(at), chars * (narrow ? 1 : 2), string)) return Outcome::Broken;
    if (narrow) {
        t.options &= ~ETO_GLYPH_INDEX;
        t.text = dc_.textOf(string);
    } else {
        std::u16string units;
        for (size_t k = 0; k < chars; ++k) units.push_back(char16_t(le16(string.data() + 2 * k)));
        t.text = (t.options & ETO_GLYPH_INDEX) ? std::move(units) : dc_.textOf(std::move(units));
    }
    return dc_.textOut(t) ? Outcome::Played : Outcome::NotPlayed;
}

}  // namespace formats::detail
