// Shows one station::Grid in a QTableView. The grid's row 0 is the view's horizontal header, so it
// stays in place while the rows scroll; column 0 is drawn as a fixed column. The model only reads
// the grid: changes are collected and announced at most kRepaintIntervalMs apart, so polls that
// rewrite hundreds of cells every millisecond cost the view a repaint at screen pace, not per poll
// (a poll's yields would otherwise paint the window several times in every poll).
#pragma once

#include "station/core/grid.h"
#include "station/window/repaint_pace.h"

#include <QAbstractTableModel>
#include <QTimer>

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

signals:
    // The grid's rows, columns, widths or alignments changed (the view re-applies widths).
    void shapeFlushed();

private:
    void cellChanged(const Grid& grid, int row, int col) override;
    void shapeChanged(const Grid& grid) override;
    void schedule();

    Grid& m_grid;
    int m_rows = 0;  // what the view was last told
    int m_cols = 0;
    QTimer m_flushTimer;
    bool m_shapeDirty = false;
    int m_top = 0, m_left = 0, m_bottom = -1, m_right = -1;  // dirty cells, grid coordinates
};

// A grid colour (red in the lowest byte) as a QColor.
QColor colourOf(Colour colour);

}  // namespace station
