#include "grid_table_model.h"


#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>

#include <algorithm>
#include <cctype>

namespace station {

namespace {

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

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
    if (m_bottom < m_top) {
        m_top = m_bottom = row;
        m_left = m_right = col;
    } else {
        m_top = std::min(m_top, row);
        m_bottom = std::max(m_bottom, row);
        m_left = std::min(m_left, col);
        m_right = std::max(m_right, col);
    }
    schedule();
}

void GridTableModel::shapeChanged(const Grid&)
{
    m_shapeDirty = true;
    schedule();
}

void GridTableModel::schedule()
{
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void GridTableModel::flush()
{
    m_flushTimer.stop();
    if (m_shapeDirty) {
        m_shapeDirty = false;
        m_top = 0;
        m_bottom = -1;
        beginResetModel();
        m_rows = m_grid.rows() - 1;
        m_cols = m_grid.cols();
        endResetModel();
        emit shapeFlushed();
        return;
    }
    if (m_bottom < m_top)
        return;
    const int top = m_top, bottom = m_bottom, left = m_left, right = m_right;
    m_top = 0;
    m_bottom = -1;
    if (top == 0)
        emit headerDataChanged(Qt::Horizontal, left, right);
    if (bottom >= 1)
        emit dataChanged(index(std::max(top, 1) - 1, left), index(bottom - 1, right));
}

}  // namespace station
