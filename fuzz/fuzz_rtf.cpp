// libFuzzer target for the RTF reader and the plain-text path beside it.
// Besides the sanitizers it checks what the layer relies on: the spans of a
// paragraph cover its text in order, and a picture span names a picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "formats/rtf/Rtf.h"
#include "formats/text/Text.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

void checkParagraph(const formats::rtf::Paragraph& p, const formats::rtf::Document& doc)
{
    uint32_t at = 0;
    for (const auto& s : p.spans) {
        check(s.start == at && s.length > 0);
        at += s.length;
        if (s.picture >= 0) check(size_t(s.picture) < doc.pictures.size() && s.length == 1);
        check(s.format.font < int32_t(doc.fonts.size()));
    }
    check(at == p.text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const std::u16string text = formats::decodeText(bytes);
    check(text.size() <= size);

    // Fuzzed bytes rarely start like RTF; give them the signature too.
    std::string withSignature = "{\\rtf1 ";
    withSignature.append(reinterpret_cast<const char*>(data), size);
    for (std::span<const uint8_t> input :
         {bytes, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(withSignature.data()), withSignature.size())}) {
        auto r = formats::rtf::parse(input);
        if (!r.ok()) continue;
        const auto& doc = r.value();
        for (const auto& block : doc.blocks) {
            if (const auto* p = std::get_if<formats::rtf::Paragraph>(&block)) {
                checkParagraph(*p, doc);
                continue;
            }
            for (const auto& row : std::get<formats::rtf::Table>(block).rows)
                for (const auto& cell : row.cells)
                    for (const auto& p : cell.paragraphs) checkParagraph(p, doc);
        }
    }
    return 0;
}
