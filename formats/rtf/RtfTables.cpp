// RTF: tables. Each level of nesting has its row definition, the cell and
// row being filled and the rows read so far; a row joins its table's grid,
// the union of every row's cell edges, paid for from the view's budget, and
// a table goes into its document or the cell it is nested in when the text
// leaves it.
#include <algorithm>
#include <utility>
#include <variant>

#include "formats/rtf/RtfParser.h"

namespace formats::rtf {

int Parser::tableDepth() const { return std::clamp(st_.depth, 0, kMaxTableDepth); }

TableLevel& Parser::level(int depth)
{
    while (levels_.size() < size_t(depth)) levels_.emplace_back();
    return levels_[size_t(depth - 1)];
}

// Row words describe the outermost table's row, or inside \nesttableprops
// the row of the table the text is nested in.
RowDef& Parser::rowDef()
{
    if (!st_.nestProps) return level(1).def;
    static thread_local RowDef flat;  // the row of a table nested deeper than is shown: not used
    if (st_.depth > kMaxTableDepth) {
        flat = RowDef{};
        return flat;
    }
    return level(std::max(tableDepth(), 1)).def;
}

bool Parser::tableWord(Op op, int32_t param)
{
    if (st_.aside != Aside::None && (op == Op::Cell || op == Op::Row || op == Op::NestCell || op == Op::NestRow)) {
        // A table in a footnote or text box is shown flat.
        append(op == Op::Cell || op == Op::NestCell ? u'\t' : kLineSeparator);
        return true;
    }
    switch (op) {
    case Op::Cell: endCell(1); return true;
    case Op::Row: endRow(1); return true;
    case Op::NestCell:
        // Past the levels shown a table is flat in its cell: cells apart by tabs, rows by line breaks.
        if (st_.depth > kMaxTableDepth)
            append(u'\t');
        else
            endCell(std::max(st_.depth, 1));
        return true;
    case Op::NestRow:
        if (st_.depth > kMaxTableDepth) {
            if (!para_.text.empty() && para_.text.back() == u'\t' && para_.spans.back().picture < 0)
                para_.text.back() = kLineSeparator;
            else
                append(kLineSeparator);
        } else {
            endRow(std::max(st_.depth, 1));
        }
        return true;
    case Op::RowDefaults:
        rowDef() = RowDef{};
        borderTarget_ = BorderTarget::None;
        return true;
    case Op::CellX: {
        RowDef& def = rowDef();
        def.cellx.push_back(std::clamp(param, -kMaxPictureUnits, kMaxPictureUnits));
        def.cells.push_back(def.next);
        def.next = CellDef{};
        borderTarget_ = BorderTarget::None;
        return true;
    }
    case Op::RowLeft: rowDef().left = std::clamp(param, -kMaxTwips, kMaxTwips); return true;
    case Op::RowGap: rowDef().gap = std::clamp(param, 0, kMaxTwips); return true;
    case Op::RowAlignLeft: rowDef().align = RowAlign::Left; return true;
    case Op::RowAlignCenter: rowDef().align = RowAlign::Center; return true;
    case Op::RowAlignRight: rowDef().align = RowAlign::Right; return true;
    default: return false;
    }
}

// The shading, borders and merges of the cell that the next \cellx ends.
bool Parser::cellDefinitionWord(Op op, int32_t param)
{
    CellDef& next = rowDef().next;
    switch (op) {
    case Op::CellBackground: next.shading.background = param; return true;
    case Op::CellPattern: next.shading.pattern = param; return true;
    case Op::CellShading: next.shading.shading = std::clamp(param, 0, 10000); return true;
    case Op::CellBorderTop: borderTarget_ = BorderTarget::CellTop; return true;
    case Op::CellBorderLeft: borderTarget_ = BorderTarget::CellLeft; return true;
    case Op::CellBorderBottom: borderTarget_ = BorderTarget::CellBottom; return true;
    case Op::CellBorderRight: borderTarget_ = BorderTarget::CellRight; return true;
    case Op::MergeFirst: next.across = Merge::First; return true;
    case Op::MergeNext: next.across = Merge::Next; return true;
    case Op::MergeDownFirst: next.down = Merge::First; return true;
    case Op::MergeDownNext: next.down = Merge::Next; return true;
    default: return false;
    }
}

// A paragraph of a cell at `depth`: the tables nested deeper end before it.
// A cell's first paragraph is paid for with the cell.
void Parser::addCellParagraph(Paragraph&& p, int depth)
{
    closeTablesBelow(depth);
    Cell& cell = level(depth).cell;
    auto* last = cell.blocks.empty() ? nullptr : std::get_if<Paragraph>(&cell.blocks.back());
    if (last && !spend(1))
        join(*last, std::move(p));
    else
        cell.blocks.emplace_back(std::move(p));
}

// Ends the tables nested deeper than `depth`, innermost first, each into
// the cell that holds it (or the document).
void Parser::closeTablesBelow(int depth)
{
    for (int d = int(levels_.size()); d > depth; --d) {
        flushRow(d);
        closeTable(d);
    }
}

namespace {

// Where each cell of `t` lies in its grid, spans included; cells spanned by
// one above are covered, their blocks moved into it. Past kMaxMergeWork
// (merges times the grid's cells) a cell keeps one grid cell of its own.
void placeCells(Table& t)
{
    const size_t gridCells = size_t(t.columns) * t.rows.size();
    size_t merges = 0;
    auto mayMerge = [&] { return (merges + 1) * gridCells <= kMaxMergeWork && ++merges; };
    std::vector<Cell*> above(t.columns, nullptr);  // the cell that spans down to each column, if it may go on
    for (Row& row : t.rows) {
        std::vector<Cell*> next(t.columns, nullptr);
        int32_t left = row.left;
        uint32_t column = 0;
        Cell* before = nullptr;
        for (Cell& c : row.cells) {
            if (!t.edges.empty()) {
                // The grid columns between the cell's edges; every edge is one of the grid's.
                const auto from = std::lower_bound(t.edges.begin(), t.edges.end(), left);
                const auto to = std::lower_bound(t.edges.begin(), t.edges.end(), c.right);
                column = std::max(column, uint32_t(from - t.edges.begin()));
                const uint32_t end = uint32_t(std::min<size_t>(size_t(to - t.edges.begin()), t.columns));
                c.columns = end > column + 1 && mayMerge() ? end - column : 1;
                left = c.right;
            } else {
                c.columns = 1;
            }
            if (column >= t.columns) {
                // No room left in the grid (a row laid on too few edges): its text goes on in the cell before.
                c.covered = true;
                if (before)
                    for (Block& b : c.blocks) before->blocks.push_back(std::move(b));
                c.blocks.clear();
                continue;
            }
            before = &c;
            c.column = column;
            Cell* top = column < above.size() ? above[column] : nullptr;
            if (c.down == Merge::Next && top && top->column == c.column && top->columns == c.columns && mayMerge()) {
                ++top->rows;
                c.covered = true;
                for (Block& b : c.blocks)
                    if (auto* p = std::get_if<Paragraph>(&b); !p || !p->text.empty()) top->blocks.push_back(std::move(b));
                c.blocks.clear();
                next[column] = top;
            } else if (c.down != Merge::None) {
                next[column] = &c;
            }
            column += c.columns;
        }
        above = std::move(next);
    }
}

}  // namespace

void Parser::closeTable(int depth)
{
    if (size_t(depth) > levels_.size()) return;
    TableLevel& t = levels_[size_t(depth - 1)];
    if (!t.open) return;
    t.table.columns = uint32_t(t.columns);
    if (!t.edges.empty()) t.table.edges = t.edges;
    placeCells(t.table);
    Table done = std::move(t.table);
    t.table = Table{};
    t.open = false;
    t.edges.clear();
    t.columns = 0;
    if (depth == 1)
        doc_.blocks.emplace_back(std::move(done));
    else
        level(depth - 1).cell.blocks.emplace_back(std::move(done));
}

void Parser::endCell(int depth)
{
    ++shown_;
    finishParagraph(para_);
    addCellParagraph(std::move(para_), depth);
    para_ = Paragraph{};
    TableLevel& t = level(depth);
    t.row.cells.push_back(std::move(t.cell));
    t.cell = Cell{};
}

void Parser::endRow(int depth)
{
    // Text after the last \cell of the row is a cell of its own.
    if (st_.depth >= depth && !para_.text.empty()) endCell(depth);
    closeTablesBelow(depth);
    flushRow(depth);
}

// Ends the row being read at `depth`, if it has cells, and adds it to that
// level's open table.
void Parser::flushRow(int depth)
{
    if (size_t(depth) > levels_.size()) return;
    TableLevel& t = levels_[size_t(depth - 1)];
    if (!t.cell.blocks.empty()) {
        t.row.cells.push_back(std::move(t.cell));
        t.cell = Cell{};
    }
    if (t.row.cells.empty()) return;
    Row row = std::move(t.row);
    t.row = Row{};
    const RowDef def = t.def;
    if (placeRow(t, row, def)) return;
    // Past the budget: the cells' paragraphs as lines after the table, in the
    // cell that holds it or the document.
    closeTable(depth);
    for (Cell& c : row.cells)
        for (Block& b : c.blocks) {
            if (auto* p = std::get_if<Paragraph>(&b)) {
                if (depth == 1) {
                    addParagraph(std::move(*p), false);
                    continue;
                }
                Cell& outer = level(depth - 1).cell;
                auto* last = outer.blocks.empty() ? nullptr : std::get_if<Paragraph>(&outer.blocks.back());
                if (last)
                    join(*last, std::move(*p));
                else
                    outer.blocks.emplace_back(std::move(*p));
            } else if (depth == 1) {
                doc_.blocks.emplace_back(std::move(b));  // a nested table, already paid for
            } else {
                level(depth - 1).cell.blocks.emplace_back(std::move(b));
            }
        }
}

namespace {

int32_t alignedEdge(int32_t edge, const Row& row, int32_t right, RowAlign mode)
{
    switch (mode) {
    case RowAlign::Left: return edge;
    case RowAlign::Center: return edge - (row.left + right) / 2;
    case RowAlign::Right: return edge - right;
    }
    return edge;
}

}  // namespace

// Gives the row its definition and adds it to the table, paying for the grid
// it makes: Qt lays a table out as a full grid, every row through every
// column. A row whose new edges the budget cannot pay for is laid on the
// edges the table has; false when not even that can be paid.
bool Parser::placeRow(TableLevel& t, Row& row, const RowDef& def)
{
    row.left = def.left;
    row.gap = def.gap;
    row.align = def.align;
    for (size_t i = 0; i < row.cells.size() && i < def.cellx.size(); ++i) {
        Cell& c = row.cells[i];
        c.right = def.cellx[i];
        c.look = cellLook(def.cells[i]);
        c.across = def.cells[i].across;
        c.down = def.cells[i].down;
    }
    // Cells merged with the one before become part of it.
    std::vector<Cell> cells;
    cells.reserve(row.cells.size());
    for (Cell& c : row.cells) {
        if (c.across == Merge::Next && !cells.empty()) {
            Cell& into = cells.back();
            into.right = std::max(into.right, c.right);
            for (Block& b : c.blocks)
                if (auto* p = std::get_if<Paragraph>(&b); !p || !p->text.empty()) into.blocks.push_back(std::move(b));
            continue;
        }
        cells.push_back(std::move(c));
    }
    row.cells = std::move(cells);

    if (!t.open) t.table.align = row.align;
    const RowAlign mode = t.table.align;
    // The row's edges in the table's terms, if it gives one for each cell and they rise.
    std::vector<int32_t> edges;
    bool given = def.cellx.size() >= row.cells.size() && (t.edges.size() >= 2 || t.table.rows.empty());
    const int32_t right = row.cells.empty() ? row.left : row.cells.back().right;
    if (given) {
        edges.push_back(alignedEdge(row.left, row, right, mode));
        for (const Cell& c : row.cells) {
            const int32_t e = alignedEdge(c.right, row, right, mode);
            if (e <= edges.back()) {
                given = false;
                break;
            }
            edges.push_back(e);
        }
    }
    const size_t rows = t.table.rows.size();
    auto pay = [&](size_t columns) {
        const size_t before = t.columns * rows, after = columns * (rows + 1);
        return spend((after - std::min(after, before)) * kCellBlocks);
    };
    if (given) {
        std::vector<int32_t> merged;
        merged.reserve(t.edges.size() + edges.size());
        std::set_union(t.edges.begin(), t.edges.end(), edges.begin(), edges.end(), std::back_inserter(merged));
        if (pay(merged.size() - 1)) {
            t.edges = std::move(merged);
        } else if (t.edges.size() >= 2 && pay(t.columns)) {
            // On the nearest of the table's own edges.
            for (int32_t& e : edges) {
                const auto at = std::lower_bound(t.edges.begin(), t.edges.end(), e);
                if (at == t.edges.end())
                    e = t.edges.back();
                else if (at != t.edges.begin() && e - *std::prev(at) < *at - e)
                    e = *std::prev(at);
                else
                    e = *at;
            }
        } else {
            return false;
        }
        // The cells' edges in the table's terms, as the grid knows them.
        row.left = edges.front();
        for (size_t i = 0; i < row.cells.size(); ++i) row.cells[i].right = std::max(edges[i + 1], edges[i]);
        t.columns = t.edges.size() - 1;
    } else {
        // Without edges the grid is as wide as the widest row; a table with
        // such a row has no edges at all.
        const size_t columns = std::max(t.columns, row.cells.size());
        if (!pay(columns)) return false;
        t.columns = columns;
        t.edges.clear();
    }
    t.open = true;
    t.table.rows.push_back(std::move(row));
    return true;
}

}  // namespace formats::rtf
