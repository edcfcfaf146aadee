// libFuzzer target for the RTF reader and the plain-text path beside it.
// Besides the sanitizers it checks what the layer relies on: the spans of a
// paragraph cover its text in order, a picture span names a picture, a
// paragraph's shapes are the document's, tables nest no deeper than shown
// and their cells lie inside their grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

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
    check(p.shapeCount == 0 || (p.firstShape >= 0 && size_t(p.firstShape) + p.shapeCount <= doc.shapes.size()));
}

void checkBlocks(const std::vector<formats::rtf::Block>& blocks, const formats::rtf::Document& doc, int depth)
{
    check(depth <= formats::rtf::kMaxTableDepth);
    for (const auto& block : blocks) {
        if (const auto* p = std::get_if<formats::rtf::Paragraph>(&block)) {
            checkParagraph(*p, doc);
            continue;
        }
        const auto& table = std::get<formats::rtf::Table>(block);
        check(table.edges.empty() || table.edges.size() == size_t(table.columns) + 1);
        for (const auto& row : table.rows)
            for (const auto& cell : row.cells) {
                check(cell.covered || (cell.columns >= 1 && cell.column + cell.columns <= table.columns));
                checkBlocks(cell.blocks, doc, depth + 1);
            }
    }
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
        checkBlocks({doc.blocks.begin(), doc.blocks.end()}, doc, 0);
        for (const auto& shape : doc.shapes)
            for (const auto& p : shape.text) checkParagraph(p, doc);
    }
    return 0;
}
