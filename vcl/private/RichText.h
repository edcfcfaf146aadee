#pragma once
// The RTF reader's documents as Qt text documents, and what the view draws
// beside Qt's layout (RichTextView): paragraphs' borders and shading, the
// character effects Qt has none of, shapes.
#include "formats/rtf/Rtf.h"

#include <QObject>
#include <QTextBlock>
#include <QTextFormat>

#include <memory>
#include <vector>

class QTextDocument;

namespace vcl {

// Properties the builder gives blocks and characters for the view to draw:
// a block's index into RichTextExtras::frames; a character's effects, and
// the colour (0xRRGGBB) of the box that a character no font has is drawn as.
enum RichTextProperty {
    kFrameProperty = QTextFormat::UserProperty + 1,
    kEffectProperty,
    kBoxColorProperty,
};
enum RichTextEffect : int {
    kDoubleUnderline = 1,
    kDoubleStrike = 2,
    kShadowEffect = 4,
    kEmbossEffect = 8,
    kEngraveEffect = 16,
    kMissingGlyph = 32,  // no installed font has it: drawn as a box
};

// What a document built from RTF draws beside Qt's layout, a child of that
// document so that it goes with it.
class RichTextExtras : public QObject {
    Q_OBJECT
public:
    explicit RichTextExtras(QTextDocument* doc);
    ~RichTextExtras() override;
    static const RichTextExtras* of(const QTextDocument* doc);

    struct Shape {
        formats::rtf::Shape shape;  // its text not kept here
        QTextBlock anchor;          // the paragraph it is placed from
        std::unique_ptr<QTextDocument> text;
    };
    std::vector<formats::rtf::ParaFrame> frames;
    std::vector<Shape> shapes;
    bool effects = false;  // whether any character has kEffectProperty
    int32_t marginLeft = 1800, marginTop = 1440;  // the page's, twips
};

// Replaces what `doc` holds with the reader's document: paragraphs of
// formatted text, pictures inline at their size, tables as rows of cells,
// and its RichTextExtras. A picture that cannot be read is a blank of its size.
void BuildRichText(QTextDocument& doc, const formats::rtf::Document& rtf);

}  // namespace vcl
