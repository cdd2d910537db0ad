#include "grid_table_model.h"
#include "frm_mondrel.h"
#include "testing/widget_app.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace station {
namespace {

using Cell = std::pair<int, int>;  // grid row, column

class GridTableModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suitetest::ensureWidgetApplication(); }
};

// Every cell that the model's announcements since the spies were made cover, in grid coordinates
// (the header row is grid row 0); also counts the announcements.
struct Announced {
    explicit Announced(GridTableModel& m) : data(&m, &QAbstractItemModel::dataChanged),
        header(&m, &QAbstractItemModel::headerDataChanged), reset(&m, &QAbstractItemModel::modelReset) {}
    std::set<Cell> cells() const
    {
        std::set<Cell> out;
        for (const auto& args : data) {
            const auto tl = args.at(0).value<QModelIndex>(), br = args.at(1).value<QModelIndex>();
            for (int r = tl.row(); r <= br.row(); ++r)
                for (int c = tl.column(); c <= br.column(); ++c)
                    out.insert({r + 1, c});
        }
        for (const auto& args : header)
            for (int c = args.at(1).toInt(); c <= args.at(2).toInt(); ++c)
                out.insert({0, c});
        return out;
    }
    qsizetype count() const { return data.count() + header.count(); }
    QSignalSpy data, header, reset;
};

TEST_F(GridTableModelTest, AFlushAnnouncesExactlyTheCellsThatChanged)
{
    Grid g(21, 6);
    GridTableModel m(g);
    // Scattered over the grid, the header row and both edge columns included (a row's last cell
    // and the next row's first lie side by side in the grid's order), and one cell written with the
    // text it already had (which the grid does not count as a change).
    g.setText(5, 2, "same");
    m.flush();
    Announced seen(m);
    std::set<Cell> changed;
    for (int i = 0; i < 60; ++i) {
        const int row = (i * 7) % 20, col = (i * 5) % 6;
        g.setText(row, col, "v" + std::to_string(i % 9));
        changed.insert({row, col});
    }
    g.setColour(19, 5, kColourRed);
    changed.insert({19, 5});
    // The loop's cells are never side by side (a row's three have columns of one parity); row 20
    // gets four neighbours.
    for (int col = 1; col <= 4; ++col) {
        g.setText(20, col, "n");
        changed.insert({20, col});
    }
    g.setText(5, 2, "same");
    m.flush();
    EXPECT_EQ(seen.cells(), changed);
    EXPECT_EQ(seen.reset.count(), 0);
    // Neighbours in one row go out as one announcement, not one per cell.
    EXPECT_EQ(std::count_if(seen.data.begin(), seen.data.end(), [](const QList<QVariant>& args) {
                  const auto tl = args.at(0).value<QModelIndex>(), br = args.at(1).value<QModelIndex>();
                  return tl.row() == 19 && br.row() == 19 && tl.column() == 1 && br.column() == 4;
              }), 1);
    EXPECT_EQ(seen.count(), 61);  // the loop's 60 cells apart, and the one run

    // Nothing new: nothing announced.
    const auto before = seen.count();
    m.flush();
    EXPECT_EQ(seen.count(), before);
}

TEST_F(GridTableModelTest, CellsApartInOneRowAreAnnouncedApart)
{
    // A bounding rectangle would make the view repaint the cells between them.
    Grid g(4, 6);
    GridTableModel m(g);
    Announced seen(m);
    g.setText(2, 1, "a");
    g.setText(2, 5, "b");
    g.setText(2, 2, "c");
    m.flush();
    ASSERT_EQ(seen.data.count(), 2);
    EXPECT_EQ(seen.cells(), (std::set<Cell>{{2, 1}, {2, 2}, {2, 5}}));
}

TEST_F(GridTableModelTest, AChangeMadeWhileAnnouncingIsAnnouncedByTheNextFlush)
{
    // A slot that writes the grid again (as a pass resumed from a yield inside the repaint would)
    // must not have its change swallowed by the flush that is running.
    Grid g(4, 4);
    GridTableModel m(g);
    bool wrote = false;
    QObject::connect(&m, &QAbstractItemModel::dataChanged, &m, [&] {
        if (!wrote) {
            wrote = true;
            g.setText(3, 3, "inside");
            g.setText(1, 1, "again");  // the cell being announced, changed once more
        }
    });
    Announced seen(m);
    g.setText(1, 1, "first");
    m.flush();
    ASSERT_TRUE(wrote);
    EXPECT_EQ(seen.cells(), (std::set<Cell>{{1, 1}}));
    // The later changes start the timer of their own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.data.count() >= 2; }, 5000));
    EXPECT_EQ(seen.cells(), (std::set<Cell>{{1, 1}, {3, 3}}));
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "again");
}

TEST_F(GridTableModelTest, HiddenTheModelKeepsItsChangesAndAnnouncesThemWhenShown)
{
    Grid g(6, 4);
    GridTableModel m(g);
    m.setShown(false);
    Announced seen(m);
    g.setText(2, 1, "x");
    g.setText(0, 3, "Head");
    g.setColour(5, 2, kColourGreen);
    QTest::qWait(3 * kRepaintIntervalMs);
    m.flush();
    EXPECT_EQ(seen.count(), 0);
    // Whoever reads the model directly still reads the grid as it is.
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), "x");

    m.setShown(true);  // announced at once, before the tab's first paint
    EXPECT_EQ(seen.cells(), (std::set<Cell>{{2, 1}, {0, 3}, {5, 2}}));
    const auto shownCount = seen.count();
    QTest::qWait(3 * kRepaintIntervalMs);
    EXPECT_EQ(seen.count(), shownCount);  // and not a second time
}

TEST_F(GridTableModelTest, AShapeChangeIsAnnouncedEvenHidden)
{
    // The view needs its rows and widths whichever tab is shown; the reset covers the cells
    // changed before it, so they are not announced again.
    Grid g(3, 3);
    GridTableModel m(g);
    m.setShown(false);
    Announced seen(m);
    g.setText(1, 1, "before");
    g.setRows(8);
    g.setText(7, 2, "after");  // in the new shape, before the flush: the reset shows it
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.reset.count() == 1; }, 5000));
    EXPECT_EQ(m.rowCount(), 7);
    EXPECT_EQ(m.data(m.index(6, 2)).toString(), "after");
    m.setShown(true);
    EXPECT_EQ(seen.count(), 0);

    // Changes after the reset are marked in the new shape.
    g.setText(6, 1, "later");
    m.flush();
    EXPECT_EQ(seen.cells(), (std::set<Cell>{{6, 1}}));
}

// The window: only the grids of the tab shown announce changes; another tab's grid catches up
// when its tab is chosen.
TEST_F(GridTableModelTest, TheWindowAnnouncesOnlyTheShownTabsGrids)
{
    StationModel model{StationModel::Hooks{}};
    Grid& led = model.state().grid(GridId::Led64_1);
    Grid& devices = model.state().grid(GridId::Devices);
    FrmMondrel w(model);
    w.show();
    ASSERT_EQ(w.tabs()->currentIndex(), 0);  // "Control", with the device list
    GridTableModel* ledModel = w.gridModel(GridId::Led64_1);
    GridTableModel* devicesModel = w.gridModel(GridId::Devices);
    EXPECT_FALSE(ledModel->shown());
    EXPECT_TRUE(devicesModel->shown());

    Announced ledSeen(*ledModel);
    Announced devicesSeen(*devicesModel);
    led.setText(3, 2, "*");
    devices.setText(1, 1, "PhidgetLED");
    EXPECT_TRUE(QTest::qWaitFor([&] { return devicesSeen.count() > 0; }, 5000));
    QTest::qWait(3 * kRepaintIntervalMs);
    EXPECT_EQ(ledSeen.count(), 0);

    w.tabs()->setCurrentIndex(1);  // "PhidgetLED-64"
    EXPECT_TRUE(ledModel->shown());
    EXPECT_FALSE(devicesModel->shown());
    EXPECT_EQ(ledSeen.cells(), (std::set<Cell>{{3, 2}}));
    QTableView* view = w.gridView(GridId::Led64_1);
    EXPECT_EQ(view->model()->data(view->model()->index(2, 2)).toString(), "*");

    // Back on "Control", the device list catches up the same way.
    devices.setText(1, 2, "101");
    QTest::qWait(3 * kRepaintIntervalMs);
    const auto before = devicesSeen.count();
    EXPECT_EQ(devicesSeen.cells().count({1, 2}), 0u);
    w.tabs()->setCurrentIndex(0);
    EXPECT_GT(devicesSeen.count(), before);
    EXPECT_EQ(devicesSeen.cells().count({1, 2}), 1u);
}

}  // namespace
}  // namespace station
