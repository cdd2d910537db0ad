// Shows one station::Grid in a QTableView. The grid's row 0 is the view's horizontal header, so it
// stays in place while the rows scroll; column 0 is drawn as a fixed column. The model only reads
// the grid: changes are collected and announced at most kRepaintIntervalMs apart, so polls that
// rewrite hundreds of cells every millisecond cost the view a repaint at screen pace, not per poll
// (a poll's yields would otherwise paint the window several times in every poll). Only the cells
// that changed are announced, one run of neighbouring cells in a row at a time, so the view
// repaints those and not the rectangle around them. While its grid's tab is not the one shown, the
// model announces no cell changes at all; it keeps them and announces them when the tab is shown.
#pragma once

#include "station/core/grid.h"
#include "station/window/repaint_pace.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <vector>

namespace station {

class GridTableModel : public QAbstractTableModel, private GridObserver {
    Q_OBJECT
public:
    explicit GridTableModel(Grid& grid, QObject* parent = nullptr);
    ~GridTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const Grid& grid() const { return m_grid; }
    // Announces what has changed since the last flush; runs by itself kRepaintIntervalMs after
    // the first change.
    void flush();
    // Whether the view is on the tab being shown. Hidden, cell changes wait (shape changes do not:
    // they are rare and the view needs its rows and widths either way); shown again, they are
    // announced at once.
    void setShown(bool shown);
    bool shown() const { return m_shown; }

signals:
    // The grid's rows, columns, widths or alignments changed (the view re-applies widths).
    void shapeFlushed();

private:
    void cellChanged(const Grid& grid, int row, int col) override;
    void shapeChanged(const Grid& grid) override;
    void schedule();
    void markDirty(int row, int col);
    void clearDirty();

    Grid& m_grid;
    int m_rows = 0;  // what the view was last told
    int m_cols = 0;
    QTimer m_flushTimer;
    bool m_shapeDirty = false;
    bool m_shown = true;
    // Cells changed since the last announcement, by their place row * cols + col in the grid's
    // shape as it was when they were marked (a shape change clears them: it announces everything).
    std::vector<char> m_dirtyMark;
    std::vector<int> m_dirty;
    int m_dirtyCols = 0;
};

// A grid colour (red in the lowest byte) as a QColor.
QColor colourOf(Colour colour);

}  // namespace station
