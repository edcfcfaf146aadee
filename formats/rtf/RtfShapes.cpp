// RTF: shapes (\shp, \shpgrp) and the older drawing objects (\do): boxes,
// ellipses and lines with their colours and place, the text of their text
// boxes, anchored at the paragraph they are read in. Shapes of kinds that
// are not drawn here, and those whose picture is shown inline, leave their
// result for older readers (\shprslt) to be shown instead.
#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "formats/rtf/RtfParser.h"

namespace formats::rtf {
namespace {

// Shape properties give colours as 0x00BBGGRR.
int32_t rgbOf(int64_t bgr)
{
    const uint32_t v = uint32_t(bgr);
    return int32_t((v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF));
}

constexpr int32_t kEmuPerTwip = 635;

// The kinds of shapeType drawn here: rectangle, rounded rectangle, ellipse, line, text box.
bool drawnType(int32_t type) { return type == 1 || type == 2 || type == 3 || type == 20 || type == 202; }

ShapeKind kindOf(int32_t type)
{
    switch (type) {
    case 2: return ShapeKind::RoundRectangle;
    case 3: return ShapeKind::Ellipse;
    case 20: return ShapeKind::Line;
    default: return ShapeKind::Rectangle;
    }
}

int32_t clampTwips(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kMaxPictureUnits, kMaxPictureUnits)); }

}  // namespace

void Parser::startShape(bool group)
{
    if (shapeStack_.empty()) shapeShown_ = false;
    shapeStack_.push_back({group});
    st_.shapeDepth = int(shapeStack_.size());
    if (group) {
        shapeGroups_.emplace_back();
        return;
    }
    shape_ = ShapeDef{};
}

void Parser::startDrawing()
{
    if (shapeStack_.empty()) shapeShown_ = false;
    shapeStack_.push_back({false});
    st_.shapeDepth = int(shapeStack_.size());
    shape_ = ShapeDef{};
    shape_.drawing = true;
    shape_.fillPattern = 0;
}

// A shape of a kind drawn here, or any with text, is drawn; so is a drawing object.
bool Parser::shapeDrawn() const
{
    if (shapeStack_.empty() || shapeStack_.back().group) return false;
    return shape_.drawing ? shape_.type >= 0 : drawnType(shape_.type) || !shape_.shape.text.empty();
}

// \shpleft ... in a shape's instructions (or a drawing object's anchor words).
bool Parser::shapeWord(Op op, int32_t param)
{
    if (shapeStack_.empty()) return false;
    const bool group = shapeStack_.back().group;
    ShapeGroupDef* g = group ? &shapeGroups_.back() : nullptr;
    Shape& s = shape_.shape;
    const int32_t v = clampTwips(param);
    switch (op) {
    case Op::ShapeLeft: (g ? g->left : s.left) = v; return true;
    case Op::ShapeTop: (g ? g->top : s.top) = v; return true;
    case Op::ShapeRight: (g ? g->right : s.right) = v; return true;
    case Op::ShapeBottom: (g ? g->bottom : s.bottom) = v; return true;
    case Op::ShapeAcrossPage: (g ? g->across : s.across) = ShapeOrigin::Page; return true;
    case Op::ShapeAcrossMargin:
    case Op::ShapeAcrossColumn: (g ? g->across : s.across) = ShapeOrigin::Text; return true;
    case Op::ShapeDownPage: (g ? g->down : s.down) = ShapeOrigin::Page; return true;
    case Op::ShapeDownMargin: (g ? g->down : s.down) = ShapeOrigin::Margin; return true;
    case Op::ShapeDownParagraph: (g ? g->down : s.down) = ShapeOrigin::Paragraph; return true;
    case Op::ShapeBehind:
        if (!g) s.behindText = param != 0;
        return true;
    default: return false;
    }
}

// A drawing object's words: its primitive, place, lines and fill. A new
// primitive in the same object (a group's next one) starts a shape of its own.
bool Parser::drawingWord(Op op, int32_t param)
{
    Shape& s = shape_.shape;
    auto primitive = [&](ShapeKind kind, int32_t type) {
        if (shape_.type >= 0) {
            ShapeDef next;
            next.drawing = true;
            next.fillPattern = 0;
            next.shape.across = s.across;
            next.shape.down = s.down;
            endShape();
            shapeStack_.push_back({false});
            shape_ = std::move(next);
        }
        shape_.type = type;
        shape_.shape.kind = kind;
        return true;
    };
    const int32_t v = clampTwips(param);
    auto channel = [](int32_t p) { return std::clamp(p, 0, 255); };
    switch (op) {
    case Op::DrawRectangle: return primitive(ShapeKind::Rectangle, 1);
    case Op::DrawRoundRectangle:
        if (shape_.type == 1) {
            s.kind = ShapeKind::RoundRectangle;
            return true;
        }
        return primitive(ShapeKind::RoundRectangle, 2);
    case Op::DrawEllipse: return primitive(ShapeKind::Ellipse, 3);
    case Op::DrawLine: return primitive(ShapeKind::Line, 20);
    case Op::DrawPolyline: return primitive(ShapeKind::Polyline, 0);
    case Op::DrawPolygon: s.kind = ShapeKind::Polyline; return true;
    case Op::DrawTextBox: return primitive(ShapeKind::Rectangle, 202);
    case Op::DrawEndGroup:
        endShape();
        shapeStack_.push_back({false});
        shape_ = ShapeDef{};
        shape_.drawing = true;
        return true;
    case Op::DrawX: s.left = v; return true;
    case Op::DrawY: s.top = v; return true;
    case Op::DrawWidth: s.right = v; return true;  // relative until the object ends
    case Op::DrawHeight: s.bottom = v; return true;
    case Op::DrawPointX:
    case Op::DrawPointY:
        if (s.points.size() < 2 * kMaxShapePoints) s.points.push_back(v);
        return true;
    case Op::DrawLineWidth: s.lineWidth = std::clamp(param, 0, kMaxTwips); return true;
    case Op::DrawLineRed: shape_.line[0] = channel(param); return true;
    case Op::DrawLineGreen: shape_.line[1] = channel(param); return true;
    case Op::DrawLineBlue: shape_.line[2] = channel(param); return true;
    case Op::DrawLineHollow: s.lined = false; return true;
    case Op::DrawFillRed: shape_.fore[0] = channel(param); return true;
    case Op::DrawFillGreen: shape_.fore[1] = channel(param); return true;
    case Op::DrawFillBlue: shape_.fore[2] = channel(param); return true;
    case Op::DrawBackRed: shape_.back[0] = channel(param); return true;
    case Op::DrawBackGreen: shape_.back[1] = channel(param); return true;
    case Op::DrawBackBlue: shape_.back[2] = channel(param); return true;
    case Op::DrawFillPattern: shape_.fillPattern = std::clamp(param, 0, 255); return true;
    case Op::DrawFlipX: s.flipX = true; return true;
    case Op::DrawFlipY: s.flipY = true; return true;
    default: return false;
    }
}

// The value of a shape property just read (\sv), for the properties a drawn shape has.
void Parser::shapeProperty()
{
    int64_t n = 0;
    const std::string_view text(shapeValue_);
    const bool number = std::from_chars(text.data(), text.data() + text.size(), n).ec == std::errc{};
    if (!number || shapeStack_.empty()) return;
    const std::string_view name(shapeName_);
    if (shapeStack_.back().group) {
        ShapeGroupDef& g = shapeGroups_.back();
        const int32_t v = clampTwips(n);
        if (name == "groupLeft") g.groupLeft = v;
        if (name == "groupTop") g.groupTop = v;
        if (name == "groupRight") g.groupRight = v;
        if (name == "groupBottom") g.groupBottom = v;
        return;
    }
    Shape& s = shape_.shape;
    if (name == "shapeType") {
        shape_.type = int32_t(std::clamp<int64_t>(n, 0, 0xFFFF));
        s.kind = kindOf(shape_.type);
    }
    else if (name == "fillColor") s.fillColor = rgbOf(n);
    else if (name == "lineColor") s.lineColor = rgbOf(n);
    else if (name == "lineWidth") s.lineWidth = int32_t(std::clamp<int64_t>(n / kEmuPerTwip, 0, kMaxTwips));
    else if (name == "fFilled") s.filled = n != 0;
    else if (name == "fLine") s.lined = n != 0;
    else if (name == "fFlipH") s.flipX = n != 0;
    else if (name == "fFlipV") s.flipY = n != 0;
    else if (name == "fBehindDocument") s.behindText = n != 0;
    else if (name == "posrelh") s.across = n == 1 ? ShapeOrigin::Page : ShapeOrigin::Text;
    else if (name == "posrelv") s.down = n == 1 ? ShapeOrigin::Page : n == 2 || n == 3 ? ShapeOrigin::Paragraph : ShapeOrigin::Margin;
    else if (name == "relLeft") s.left = clampTwips(n);
    else if (name == "relTop") s.top = clampTwips(n);
    else if (name == "relRight") s.right = clampTwips(n);
    else if (name == "relBottom") s.bottom = clampTwips(n);
}

// A shape's instructions, or a drawing object, end: a shape that is drawn is
// anchored at the paragraph being read, in the place its groups give it.
void Parser::endShape()
{
    shapeStack_.pop_back();
    const bool drawing = shape_.drawing;
    if (drawing ? shape_.type < 0 : !drawnType(shape_.type) && shape_.shape.text.empty()) return;
    Shape s = std::move(shape_.shape);
    if (drawing) {
        // A drawing object gives its size, its points from its corner, its colours as channels.
        s.right = clampTwips(int64_t(s.left) + s.right);
        s.bottom = clampTwips(int64_t(s.top) + s.bottom);
        s.lineColor = shape_.line[0] << 16 | shape_.line[1] << 8 | shape_.line[2];
        const int32_t fore = shape_.fore[0] << 16 | shape_.fore[1] << 8 | shape_.fore[2];
        const int32_t back = shape_.back[0] << 16 | shape_.back[1] << 8 | shape_.back[2];
        // Patterns 2 to 13 are shades of the foreground over the background, 5 % to 90 %.
        static const int32_t shades[] = {0, 10000, 500, 1000, 2000, 2500, 3000, 4000, 5000, 6000, 7000, 7500, 8000, 9000};
        const int32_t pattern = shape_.fillPattern;
        s.filled = pattern != 0;
        s.fillColor = pattern < int32_t(std::size(shades)) ? mix(back, fore, shades[pattern]) : mix(back, fore, 5000);
        if (s.kind == ShapeKind::Line && s.points.size() >= 4) {
            const int32_t x0 = s.left + s.points[0], y0 = s.top + s.points[1];
            const int32_t x1 = s.left + s.points[2], y1 = s.top + s.points[3];
            s.left = std::min(x0, x1);
            s.right = std::max(x0, x1);
            s.top = std::min(y0, y1);
            s.bottom = std::max(y0, y1);
            s.flipX = (x0 < x1) != (y0 < y1);
            s.flipY = false;
            s.points.clear();
        }
    }
    shape_ = ShapeDef{};
    s.points.resize(s.points.size() / 2 * 2);
    if (s.kind == ShapeKind::Polyline && s.points.size() < 4) return;
    if (!s.text.empty() && (s.kind == ShapeKind::Line || s.kind == ShapeKind::Polyline)) s.kind = ShapeKind::Rectangle;
    // Groups map their shapes' coordinates onto their own place, innermost first.
    for (auto g = shapeGroups_.rbegin(); g != shapeGroups_.rend(); ++g) {
        const int64_t gw = std::max(1, g->groupRight - g->groupLeft), gh = std::max(1, g->groupBottom - g->groupTop);
        auto x = [&](int32_t v) { return clampTwips(g->left + (int64_t(v) - g->groupLeft) * (g->right - g->left) / gw); };
        auto y = [&](int32_t v) { return clampTwips(g->top + (int64_t(v) - g->groupTop) * (g->bottom - g->top) / gh); };
        s.left = x(s.left);
        s.right = x(s.right);
        s.top = y(s.top);
        s.bottom = y(s.bottom);
        s.across = g->across;
        s.down = g->down;
    }
    if (s.right < s.left) std::swap(s.left, s.right);
    if (s.bottom < s.top) std::swap(s.top, s.bottom);
    shapeShown_ = true;
    // Past the document's share of shapes, or in a paragraph whose shapes another's interrupted, it is not drawn.
    if (shapesLeft_ == 0 || !spend(kCellBlocks)) return;
    if (para_.shapeCount > 0 && para_.firstShape + int32_t(para_.shapeCount) != int32_t(doc_.shapes.size())) return;
    --shapesLeft_;
    if (para_.shapeCount == 0) para_.firstShape = int32_t(doc_.shapes.size());
    ++para_.shapeCount;
    doc_.shapes.push_back(std::move(s));
}

void Parser::endShapeGroup()
{
    shapeStack_.pop_back();
    shapeGroups_.pop_back();
}

}  // namespace formats::rtf
