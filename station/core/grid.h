// A mapping grid as data: what the window's read-only grids show, written only by the program.
// One fixed header row and one fixed left column; cells hold 8-bit text and an optional background
// colour. A write to a cell the grid does not have fails and changes nothing, so a pass can skip it.
// The window's table models learn of changes through the observer; headless runs keep the same
// grids so they can be dumped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// Windows colour values: red in the lowest byte, then green, then blue.
using Colour = std::uint32_t;
inline constexpr Colour kColourGreen = 65280;
inline constexpr Colour kColourRed = 255;
inline constexpr Colour kColourYellow = 65535;

// Column alignments by their grid codes; all of them centre the text vertically.
enum class Alignment : int {
    Left = 1,
    Centre = 4,
    Right = 7,
    General = 9,  // the grid's default: text left, numbers right
};

// The width a column has until one is set, in twips.
inline constexpr int kDefaultColumnWidth = 960;

class Grid;

class GridObserver {
public:
    virtual ~GridObserver() = default;
    // One cell's text or colour changed.
    virtual void cellChanged(const Grid& grid, int row, int col) = 0;
    // Rows, columns, widths or alignments changed: everything may have moved.
    virtual void shapeChanged(const Grid& grid) = 0;
};

class Grid {
public:
    static constexpr int kFixedRows = 1;
    static constexpr int kFixedCols = 1;

    Grid() : Grid(2, 2) {}
    Grid(int rows, int cols);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    // Resizing keeps the cells that remain; new cells are empty. A count below 1 fails.
    bool setRows(int rows);
    bool setCols(int cols);

    bool setColWidth(int col, int twips);
    std::optional<int> colWidth(int col) const;
    bool setColAlignment(int col, Alignment alignment);
    std::optional<Alignment> colAlignment(int col) const;

    // Inline: a poll sets some two hundred cells, most of them to the text they already hold.
    bool setText(int row, int col, std::string_view text)
    {
        if (!contains(row, col))
            return false;
        Cell& cell = at(row, col);
        if (cell.text != text) {
            cell.text.assign(text);
            notifyCell(row, col);
        }
        return true;
    }
    // Empty when the cell does not exist (distinct from an existing empty cell).
    std::optional<std::string_view> text(int row, int col) const;
    // The text or "" for a cell the grid does not have: for readers that do not care.
    std::string_view textOr(int row, int col) const;

    bool setColour(int row, int col, Colour colour);
    std::optional<Colour> colour(int row, int col) const;  // empty: default background

    // The current cell (the grid's selection). Starts at the first non-fixed cell where there is
    // one; kept inside the grid when it shrinks.
    bool select(int row, int col);
    int currentRow() const { return m_row; }
    int currentCol() const { return m_col; }

    bool contains(int row, int col) const { return row >= 0 && col >= 0 && row < m_rows && col < m_cols; }

    // Counts every change that an observer is told of; lets a reader tell whether anything moved.
    std::uint64_t generation() const { return m_generation; }
    // At most one observer (the window's table model); nullptr detaches.
    void setObserver(GridObserver* observer) { m_observer = observer; }

private:
    struct Cell {
        std::string text;
        std::optional<Colour> colour;
    };
    Cell& at(int row, int col) { return m_cells[static_cast<std::size_t>(row) * m_cols + col]; }
    const Cell& at(int row, int col) const { return m_cells[static_cast<std::size_t>(row) * m_cols + col]; }
    void reshape(int rows, int cols);
    void clampSelection();
    void notifyCell(int row, int col);
    void notifyShape();

    int m_rows = 0;
    int m_cols = 0;
    std::vector<Cell> m_cells;
    std::vector<int> m_widths;
    std::vector<Alignment> m_alignments;
    int m_row = 0;
    int m_col = 0;
    std::uint64_t m_generation = 0;
    GridObserver* m_observer = nullptr;
};

}  // namespace station
