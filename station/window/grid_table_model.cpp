#include "grid_table_model.h"

#include "appkit/latin1.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>

#include <algorithm>
#include <cctype>

namespace station {

namespace {

using appkit::latin1;

Qt::Alignment qtAlignment(std::optional<Alignment> a, std::string_view text)
{
    switch (a.value_or(Alignment::General)) {
    case Alignment::Left: return Qt::AlignLeft | Qt::AlignVCenter;
    case Alignment::Centre: return Qt::AlignCenter;
    case Alignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case Alignment::General: break;
    }
    // General: numbers to the right, text to the left.
    bool number = !text.empty();
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'E'))
            number = false;
    return (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

QColor colourOf(Colour colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

GridTableModel::GridTableModel(Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid), m_rows(grid.rows() - 1), m_cols(grid.cols())
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kRepaintIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &GridTableModel::flush);
    m_grid.setObserver(this);
}

GridTableModel::~GridTableModel()
{
    m_grid.setObserver(nullptr);
}

int GridTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int GridTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const
{
    // The view may ask before a pending shape change is announced: cells the grid no longer has
    // read as empty.
    const int row = index.row() + 1;
    const int col = index.column();
    if (!m_grid.contains(row, col))
        return {};
    switch (role) {
    case Qt::DisplayRole: return latin1(m_grid.textOr(row, col));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(qtAlignment(m_grid.colAlignment(col), m_grid.textOr(row, col)));
    case Qt::BackgroundRole:
        if (auto c = m_grid.colour(row, col))
            return QBrush(colourOf(*c));
        if (col < Grid::kFixedCols)
            return QGuiApplication::palette().brush(QPalette::Button);
        return {};
    default: return {};
    }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_grid.contains(0, section))
        return {};
    if (role == Qt::DisplayRole)
        return latin1(m_grid.textOr(0, section));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(qtAlignment(m_grid.colAlignment(section), {}));
    return {};
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const
{
    // Read-only: cells can be selected (the grid's current cell) but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridTableModel::cellChanged(const Grid&, int row, int col)
{
    // A pending shape change announces every cell anyway.
    if (m_shapeDirty)
        return;
    markDirty(row, col);
    if (m_shown)
        schedule();
}

void GridTableModel::shapeChanged(const Grid&)
{
    m_shapeDirty = true;
    clearDirty();
    schedule();
}

void GridTableModel::markDirty(int row, int col)
{
    if (m_dirtyCols != m_grid.cols() || m_dirtyMark.size() != static_cast<std::size_t>(m_grid.rows()) * m_grid.cols()) {
        // First change since the shape moved: the marks follow the grid's present shape.
        clearDirty();
        m_dirtyCols = m_grid.cols();
        m_dirtyMark.assign(static_cast<std::size_t>(m_grid.rows()) * m_dirtyCols, 0);
    }
    const int at = row * m_dirtyCols + col;
    char& mark = m_dirtyMark[static_cast<std::size_t>(at)];
    if (!mark) {
        mark = 1;
        m_dirty.push_back(at);
    }
}

void GridTableModel::clearDirty()
{
    for (int at : m_dirty)
        m_dirtyMark[static_cast<std::size_t>(at)] = 0;
    m_dirty.clear();
}

void GridTableModel::schedule()
{
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void GridTableModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    // What changed while hidden is announced before the tab's first paint asks for it.
    if (m_shown && (!m_dirty.empty() || m_shapeDirty))
        flush();
}

void GridTableModel::flush()
{
    m_flushTimer.stop();
    if (m_shapeDirty) {
        m_shapeDirty = false;
        clearDirty();
        beginResetModel();
        m_rows = m_grid.rows() - 1;
        m_cols = m_grid.cols();
        endResetModel();
        emit shapeFlushed();
        return;
    }
    if (!m_shown || m_dirty.empty())
        return;
    // Taken out first: a slot of dataChanged may write the grid again, and those changes wait for
    // the next flush.
    std::vector<int> cells;
    cells.swap(m_dirty);
    for (int at : cells)
        m_dirtyMark[static_cast<std::size_t>(at)] = 0;
    std::sort(cells.begin(), cells.end());
    const int cols = m_dirtyCols;
    for (std::size_t i = 0; i < cells.size();) {
        // One run: neighbouring cells of one row.
        const int row = cells[i] / cols;
        const int first = cells[i] % cols;
        int last = first;
        std::size_t j = i + 1;
        while (j < cells.size() && last + 1 < cols && cells[j] == row * cols + last + 1) {
            ++last;
            ++j;
        }
        i = j;
        if (row == 0)
            emit headerDataChanged(Qt::Horizontal, first, last);
        else if (row - 1 < m_rows && last < m_cols)
            emit dataChanged(index(row - 1, first), index(row - 1, last));
    }
    if (m_dirty.empty()) {
        // Keeps the storage for the next flush.
        cells.clear();
        m_dirty.swap(cells);
    }
}

}  // namespace station
