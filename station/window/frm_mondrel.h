// frmMondrel, the station's window: thin over StationModel. It builds its controls from the layout
// table, shows the model's state whenever the model says it changed, and forwards every click,
// slider move and typed text to the model.
#pragma once

#include "frm_mondrel_layout.h"
#include "station/model/station_model.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <map>
#include <memory>

class QLabel;
class QTabWidget;
class QTableView;

namespace station {

class GridTableModel;

class FrmMondrel : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMondrel(StationModel& model, QWidget* parent = nullptr);
    ~FrmMondrel() override;

    // Twips to pixels at this window's resolution.
    int px(int twips) const;
    int twips(int pixels) const;

    // The control built from the layout row with this id; nullptr for an unknown id.
    QWidget* control(std::string_view id) const;
    // The control of this role; nullptr for MondrelRole::None.
    QWidget* control(MondrelRole role) const
    {
        return role == MondrelRole::None ? nullptr : m_roles[static_cast<std::size_t>(role)];
    }
    template <class T>
    T* control(MondrelRole role) const
    {
        return qobject_cast<T*>(control(role));
    }
    QTabWidget* tabs() const { return m_tabs; }
    QTableView* gridView(GridId id) const { return m_gridViews[static_cast<std::size_t>(id)]; }
    GridTableModel* gridModel(GridId id) const { return m_gridModels[static_cast<std::size_t>(id)].get(); }
    QLabel* statusPanel(int panel) const { return panel == 1 ? m_panel1 : m_panel2; }

    // The window's outer size (frame included), in twips, as the resize rule reads it.
    QSize outerSizeTwips() const;

    // Shows the model's state; runs kRepaintIntervalMs after the model's windowChanged.
    void refresh();

    // The data server's window is on the screen already (at its place, the top right): start-up's
    // placement puts this window below it instead of over it.
    void setBelowServer(bool below) { m_belowServer = below; }
    // Where start-up's placement puts the window's top, in twips.
    int placedTopTwips() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* create(const ControlSpec& spec, QWidget* parent);
    void wire(const ControlSpec& spec, QWidget* widget);
    void place(QWidget* w, int left, int top, int width, int height);
    void applyColumnWidths(GridId id);
    void showCurrentTabGrids();
    void applyPlacement();
    void applyResize();

    StationModel& m_model;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;
    std::map<std::string_view, QWidget*> m_controls;
    std::array<QWidget*, kMondrelRoleCount> m_roles{};  // by role, as kControls made them
    std::array<QTableView*, kGridCount> m_gridViews{};
    std::array<std::unique_ptr<GridTableModel>, kGridCount> m_gridModels;
    QTimer m_refreshTimer;
    bool m_belowServer = false;
    bool m_placed = false;
};

}  // namespace station
