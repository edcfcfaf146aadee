#pragma once
// Small RTF documents made by code, for tests and the fuzzers' seeds.
//
//   rtfDocument(rtfRow({{2000, "", "A"}, {4000, "\\clvmgf", "B"}}), {"Liberation Sans"}, {0xFF0000})
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// A document around `body`: \f0, \f1, ... in `fonts`, the colours \cf1, \cf2, ... (0xRRGGBB).
std::string rtfDocument(std::string_view body, const std::vector<std::string>& fonts = {"Liberation Sans"},
                        const std::vector<uint32_t>& colors = {});

// A cell of a row: its right edge, the definition words before its \cellx
// (shading, borders, merges) and its text.
struct RtfCell {
    int32_t right = 0;
    std::string words;
    std::string text;
};

// A row of a table: \trowd, the row's words (\trleft, \trqc, ...), each
// cell's definition, then the cells' text, each ended by \cell, and \row.
std::string rtfRow(const std::vector<RtfCell>& cells, std::string_view rowWords = "\\trgaph108");

// Single borders of `width` twips on a cell's four sides (\clbrdrt ...), or
// with `prefix` empty a paragraph's (\brdrt ...).
std::string rtfBorders(std::string_view style = "\\brdrs", int width = 15, std::string_view prefix = "cl");

// Documents of each kind the reader knows: formats, tables (merged, nested),
// borders, lists, shapes and drawing objects, pictures, fields, footnotes.
std::vector<std::pair<std::string, std::string>> rtfSamples();

}  // namespace testsupport
