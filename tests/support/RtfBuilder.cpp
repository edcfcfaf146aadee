/*
 * Builds RTF text for tests by joining strings. rtfDocument wraps a body in the document group
 * with a font table and an optional colour table. rtfRow writes one table row from cell
 * definitions, and rtfBorders writes the four border words for a cell or a paragraph. rtfSamples
 * combines these into named documents and writes by hand what the helpers cannot express, such as
 * nested tables, lists and shapes. Arguments are inserted as given, with no escaping.
 */
#include "tests/support/RtfBuilder.h"

namespace testsupport {

std::string rtfDocument(std::string_view body, const std::vector<std::string>& fonts, const std::vector<uint32_t>& colors)
{
    std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl";
    // The font table is written even when `fonts` is empty, which gives an empty table. Each name
    // gets \fN from its index, so {"Liberation Sans", "Carlito"} gives \f0 and \f1.
    for (size_t i = 0; i < fonts.size(); ++i) out += "{\\f" + std::to_string(i) + " " + fonts[i] + ";}";
    out += "}";
    if (!colors.empty()) {
        out += "{\\colortbl;";
        // The lone ';' after \colortbl is an empty first entry, so the first colour passed in is
        // \cf1. Shift binds tighter than &, so 0xFF0000 gives \red255\green0\blue0.
        for (uint32_t c : colors)
            out += "\\red" + std::to_string(c >> 16 & 0xFF) + "\\green" + std::to_string(c >> 8 & 0xFF) + "\\blue" +
                   std::to_string(c & 0xFF) + ";";
        out += "}";
    }
    out += body;
    return out + "}";
}

std::string rtfRow(const std::vector<RtfCell>& cells, std::string_view rowWords)
{
    std::string out = "\\trowd";
    out += rowWords;
    // The definition words come before each \cellx, and the number ends that control word, so
    // {2000, "\clcbpat1", "A"} gives "\clcbpat1\cellx2000".
    for (const RtfCell& c : cells) out += c.words + "\\cellx" + std::to_string(c.right);
    out += "\\pard\\intbl ";
    // The space after \cell (and after \intbl above) ends the control word, so cell text starting
    // with a letter is not read as part of it.
    for (const RtfCell& c : cells) out += c.text + "\\cell ";
    return out + "\\row\r\n";
}

std::string rtfBorders(std::string_view style, int width, std::string_view prefix)
{
    std::string out;
    // The defaults give \clbrdrt\brdrs\brdrw15 and the same for l, b and r; an empty prefix gives
    // \brdrt\brdrs\brdrw15 and so on.
    for (const char* side : {"t", "l", "b", "r"})
        out += "\\" + std::string(prefix) + "brdr" + side + std::string(style) + "\\brdrw" + std::to_string(width);
    return out;
}

std::vector<std::pair<std::string, std::string>> rtfSamples()
{
    // There are two list definitions (\listid1 with two levels, \listid2 with one) and three
    // overrides. \ls1 and \ls3 use their lists unchanged, while \ls2 is list 1 with one level
    // override carrying \levelstartat5.
    const std::string list =
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"
        "\\fi-360\\li720}{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}\\fi-360\\li1440}\\listid1}"
        "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f1\\fi-360\\li720}\\listid2}}"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
        "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat5}\\ls2}"
        "{\\listoverride\\listid2\\listoverridecount0\\ls3}}";
    // Each pair is a file name and its whole RTF text. In table.rtf the second row merges across
    // (\clmgf, \clmrg) and starts a vertical merge that the third row's \clvmrg continues.
    // nested.rtf is written out because rtfRow emits no \itap or \nestcell.
    return {
        {"formats.rtf", rtfDocument("\\b bold\\b0 {\\i it}{\\ul u}{\\uldb db}{\\ulwave w}{\\striked1 s}{\\outl o}{\\shad sh}"
                                    "{\\embo e}{\\impr i}{\\expndtw40 x}{\\up6 u}{\\dn6 d}{\\caps c}\\~\\u8364?\\par",
                                    {"Liberation Sans", "Carlito"}, {0xFF0000})},
        {"table.rtf", rtfDocument(rtfRow({{2000, rtfBorders(), "A"}, {4000, "\\clcbpat1", "B"}, {6000, "\\clshdng10000", "C"}}) +
                                      rtfRow({{3000, "\\clmgf", "D"}, {4500, "\\clmrg", ""}, {6000, "\\clvmgf", "E"}}, "\\trleft500") +
                                      rtfRow({{3000, "", "F"}, {6000, "\\clvmrg", ""}}, "\\trqc") + "\\pard\\par" +
                                      rtfRow({{1000, "", "G"}}, "\\trqr"),
                                  {"Liberation Sans"}, {0x000080})},
        {"nested.rtf", rtfDocument("\\trowd\\cellx3000\\cellx6000\\pard\\intbl\\itap1 outer\\cell"
                                   "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000"
                                   "\\cellx2000\\nestrow}{\\nonesttables\\par}\\pard\\intbl\\itap1 after\\cell"
                                   "\\trowd\\cellx3000\\cellx6000\\row")},
        {"borders.rtf", rtfDocument("\\pard\\brdrb\\brdrs\\brdrw15\\brsp20 \\par\\pard\\box\\brdrdb\\brdrw30\\brsp80\\cbpat1 a\\par"
                                    "\\pard\\box\\brdrdb\\brdrw30\\brsp80\\cbpat1\\brdrbtw\\brdrdot b\\par\\pard\\cfpat1\\shading5000 c\\par",
                                    {"Liberation Sans"}, {0xDDDDDD})},
        {"lists.rtf", rtfDocument(list + "\\pard\\ls1 one\\par\\pard\\ls1\\ilvl1 sub\\par\\pard\\ls2 five\\par"
                                         "\\pard\\ls3 bullet\\par{\\listtext\\tab}plain\\par",
                                  {"Liberation Sans", "Symbol"})},
        {"shapes.rtf",
         rtfDocument("a{\\shp{\\*\\shpinst\\shpleft100\\shptop100\\shpright2000\\shpbottom900\\shpbxcolumn\\shpbypara"
                     "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn fillColor}{\\sv 65535}}{\\shptxt box\\par}}"
                     "{\\shprslt{\\*\\do\\dobxcolumn\\dobypara\\dptxbx{\\dptxbxtext old}\\dpx0\\dpy0\\dpxsize100\\dpysize100}}}"
                     "{\\shpgrp{\\*\\shpinst\\shpleft0\\shptop0\\shpright1000\\shpbottom1000{\\sp{\\sn groupRight}{\\sv 100}}"
                     "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright50\\shpbottom50{\\sp{\\sn shapeType}{\\sv 3}}}}}}"
                     "{\\*\\do\\dobxcolumn\\dobypara\\dpline\\dpptx0\\dppty0\\dpptx500\\dppty300\\dpx0\\dpy0\\dpxsize500"
                     "\\dpysize300\\dplinew15}b\\par")},
        {"rtl.rtf", rtfDocument("\\pard\\rtlpar\\u1513?\\u1500? a\\par\\pard\\rtlpar\\qr b\\par")},
    };
}

}  // namespace testsupport
