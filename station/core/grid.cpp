#include "grid.h"

#include <algorithm>

namespace station {

Grid::Grid(int rows, int cols)
{
    reshape(std::max(rows, 1), std::max(cols, 1));
    m_row = std::min(kFixedRows, m_rows - 1);
    m_col = std::min(kFixedCols, m_cols - 1);
}

void Grid::reshape(int rows, int cols)
{
    std::vector<Cell> cells(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < std::min(rows, m_rows); ++r)
        for (int c = 0; c < std::min(cols, m_cols); ++c)
            cells[static_cast<std::size_t>(r) * cols + c] = std::move(at(r, c));
    m_cells = std::move(cells);
    m_widths.resize(cols, kDefaultColumnWidth);
    m_alignments.resize(cols, Alignment::General);
    m_rows = rows;
    m_cols = cols;
    clampSelection();
}

void Grid::clampSelection()
{
    m_row = std::clamp(m_row, 0, m_rows - 1);
    m_col = std::clamp(m_col, 0, m_cols - 1);
}

bool Grid::setRows(int rows)
{
    if (rows < 1)
        return false;
    if (rows != m_rows) {
        reshape(rows, m_cols);
        notifyShape();
    }
    return true;
}

bool Grid::setCols(int cols)
{
    if (cols < 1)
        return false;
    if (cols != m_cols) {
        reshape(m_rows, cols);
        notifyShape();
    }
    return true;
}

bool Grid::setColWidth(int col, int twips)
{
    if (col < 0 || col >= m_cols || twips < 0)
        return false;
    if (m_widths[col] != twips) {
        m_widths[col] = twips;
        notifyShape();
    }
    return true;
}

std::optional<int> Grid::colWidth(int col) const
{
    if (col < 0 || col >= m_cols)
        return std::nullopt;
    return m_widths[col];
}

bool Grid::setColAlignment(int col, Alignment alignment)
{
    if (col < 0 || col >= m_cols)
        return false;
    if (m_alignments[col] != alignment) {
        m_alignments[col] = alignment;
        notifyShape();
    }
    return true;
}

std::optional<Alignment> Grid::colAlignment(int col) const
{
    if (col < 0 || col >= m_cols)
        return std::nullopt;
    return m_alignments[col];
}

std::optional<std::string_view> Grid::text(int row, int col) const
{
    if (!contains(row, col))
        return std::nullopt;
    return std::string_view(at(row, col).text);
}

std::string_view Grid::textOr(int row, int col) const
{
    return contains(row, col) ? std::string_view(at(row, col).text) : std::string_view();
}

bool Grid::setColour(int row, int col, Colour colour)
{
    if (!contains(row, col))
        return false;
    Cell& cell = at(row, col);
    if (cell.colour != colour) {
        cell.colour = colour;
        notifyCell(row, col);
    }
    return true;
}

std::optional<Colour> Grid::colour(int row, int col) const
{
    if (!contains(row, col))
        return std::nullopt;
    return at(row, col).colour;
}

bool Grid::select(int row, int col)
{
    if (!contains(row, col))
        return false;
    m_row = row;
    m_col = col;
    return true;
}

void Grid::notifyCell(int row, int col)
{
    ++m_generation;
    if (m_observer)
        m_observer->cellChanged(*this, row, col);
}

void Grid::notifyShape()
{
    ++m_generation;
    if (m_observer)
        m_observer->shapeChanged(*this);
}

}  // namespace station
