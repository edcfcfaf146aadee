#pragma once
// The RTF reader's documents as Qt text documents.
#include "formats/rtf/Rtf.h"

class QTextDocument;

namespace vcl {

// Replaces what `doc` holds with the reader's document: paragraphs of
// formatted text, pictures inline at their size, tables as rows of cells.
// A picture that cannot be read is a blank of its size.
void BuildRichText(QTextDocument& doc, const formats::rtf::Document& rtf);

}  // namespace vcl
