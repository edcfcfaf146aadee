#pragma once
// The editor that shows an RTF document: Qt's text edit, with what Qt's
// layout does not draw painted over it and under it from the document's
// RichTextExtras: the borders and shading of paragraphs, double lines, raised
// and sunk letters, boxes for characters that no font has, and shapes.
#include <QTextEdit>

class QPainter;

namespace vcl {

class RichTextExtras;

class RichTextView : public QTextEdit {
public:
    explicit RichTextView(QWidget* parent = nullptr);

    // The text as copies take it: a line end for each paragraph, cell and
    // line break; the picture placeholders left out, no-break spaces kept.
    QString plainText() const;
    QString selectedPlainText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFrames(QPainter& p, const RichTextExtras& extras, const std::vector<QTextBlock>& blocks, bool under) const;
    void paintEffects(QPainter& p, const std::vector<QTextBlock>& blocks, bool under) const;
    void paintShapes(QPainter& p, const RichTextExtras& extras, const QRectF& visible, bool under) const;
    std::vector<QTextBlock> blocksIn(const QRectF& visible) const;
};

}  // namespace vcl
