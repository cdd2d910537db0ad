#include "frm_mondrel.h"
#include "grid_table_model.h"
#include "testing/widget_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace station {
namespace {

class FrmMondrelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        suitetest::ensureWidgetApplication();
    }
    StationModel model{StationModel::Hooks{}};
};

const char* className(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Frame: return "QGroupBox";
    case ControlKind::Label:
    case ControlKind::ValueLabel:
    case ControlKind::Picture: return "QLabel";
    case ControlKind::TextBox: return "QLineEdit";
    case ControlKind::Option: return "QRadioButton";
    case ControlKind::CheckBox: return "QCheckBox";
    case ControlKind::Slider: return "QSlider";
    case ControlKind::Button: return "QPushButton";
    case ControlKind::Grid: return "QTableView";
    }
    return "";
}

TEST_F(FrmMondrelTest, EveryControlOfTheLayoutTableIsBuiltWhereTheTableSays)
{
    FrmMondrel w(model);
    ASSERT_EQ(w.tabs()->count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(w.tabs()->tabText(i).toStdString(), kTabCaptions[static_cast<std::size_t>(i)]);
    for (const ControlSpec& spec : kControls) {
        SCOPED_TRACE(std::string(spec.id));
        QWidget* c = w.control(spec.id);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->metaObject()->className(), className(spec.kind));
        EXPECT_EQ(c->objectName().toStdString(), spec.id);
        // The window reaches the same control by its role, and a grid's view by its grid.
        EXPECT_EQ(w.control(spec.role), spec.role == MondrelRole::None ? nullptr : c);
        if (spec.grid)
            EXPECT_EQ(w.gridView(*spec.grid), c);
        EXPECT_EQ(c->size(), QSize(w.px(spec.width), w.px(spec.height)));
        const std::string parent = c->parentWidget()->objectName().toStdString();
        EXPECT_EQ(parent, spec.parent);
        if (auto* s = qobject_cast<QSlider*>(c)) {
            EXPECT_EQ(s->minimum(), spec.min);
            EXPECT_EQ(s->maximum(), spec.max);
            EXPECT_EQ(s->value(), spec.value);
        }
        if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            EXPECT_EQ(b->text().toStdString(), spec.caption);
        }
        if (auto* g = qobject_cast<QGroupBox*>(c)) {
            EXPECT_EQ(g->title().toStdString(), spec.caption);
        }
    }
    // Placed once the tab control has laid out its pages: a page's controls are measured from the
    // tab control's corner, the strip above the page included; a frame's from the frame's.
    w.show();
    for (int i = 0; i < w.tabs()->count(); ++i) {
        w.tabs()->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
    for (const ControlSpec& spec : kControls) {
        SCOPED_TRACE(std::string(spec.id));
        QWidget* c = w.control(spec.id);
        QWidget* parent = c->parentWidget();
        QWidget* origin = w.tabs()->indexOf(parent) >= 0 ? static_cast<QWidget*>(w.tabs()) : parent;
        const QPoint at = c->mapTo(origin, QPoint(0, 0));
        EXPECT_EQ(at.x(), w.px(spec.left));
        EXPECT_EQ(at.y(), w.px(spec.top));
    }
    auto* ded = qobject_cast<QLabel*>(w.control(MondrelRole::DedText));
    EXPECT_EQ(ded->font().family(), "Courier New");
    EXPECT_DOUBLE_EQ(w.font().pointSizeF(), 8.25);
    EXPECT_EQ(w.font().family(), "Arial");
    const QList<QAction*> menus = w.menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), "&File");
    ASSERT_EQ(menus[0]->menu()->actions().size(), 1);
    EXPECT_EQ(menus[0]->menu()->actions()[0]->text(), "E&xit");
    EXPECT_EQ(w.statusPanel(2)->text(), "Tarvex");
    EXPECT_GE(w.statusPanel(1)->minimumWidth(), w.px(2200));
    EXPECT_GE(w.statusPanel(2)->minimumWidth(), w.px(1200));
    auto* pic = qobject_cast<QLabel*>(w.control("picEpic"));
    EXPECT_EQ(pic->pixmap().size(), QSize(128, 240));
}

TEST_F(FrmMondrelTest, DedAndPflTextThatReadsAsMarkupIsShownAsItIs)
{
    // Each pair: a text, and the text it would look like if it were taken as markup (which also
    // runs the lines together).
    const std::pair<const char*, const char*> cases[] = {
        {"&lt;STPT 2", "<STPT 2"},
        {"<span>UHF</span> 242.00\rSTPT 2", "UHF 242.00 STPT 2"},
    };
    FrmMondrel w(model);
    auto* ded = qobject_cast<QLabel*>(w.control(MondrelRole::DedText));
    auto* pfl = qobject_cast<QLabel*>(w.control(MondrelRole::PflText));
    WindowState& s = model.state().window;
    for (const auto& [text, asMarkup] : cases) {
        SCOPED_TRACE(text);
        s.labels[kLabelDed] = text;
        s.labels[kLabelPfl] = asMarkup;
        w.refresh();
        EXPECT_EQ(ded->text(), QString::fromLatin1(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        EXPECT_NE(ded->grab().toImage(), pfl->grab().toImage());
    }
}

TEST_F(FrmMondrelTest, ClicksReachTheModelAndTheModelsStateIsShown)
{
    std::vector<std::pair<Control, bool>> clicks;
    for (Control c : {Control::ChkNoScreenUpdate, Control::ChkAllLampsOn, Control::OptTcpIp, Control::BtnOpenEpic,
                      Control::CmdGearDown, Control::MnuExit})
        model.setControlHandler(c, [&clicks, c](bool checked) { clicks.emplace_back(c, checked); });
    FrmMondrel w(model);
    qobject_cast<QCheckBox*>(w.control(MondrelRole::AllLampsOnCheck))->click();
    qobject_cast<QRadioButton*>(w.control(MondrelRole::OptionTcpIp))->click();
    qobject_cast<QPushButton*>(w.control(MondrelRole::OpenEpicButton))->click();
    qobject_cast<QPushButton*>(w.control(MondrelRole::GearDownButton))->click();
    qobject_cast<QPushButton*>(w.control("btnConnectSIOC"))->click();  // a placeholder: reaches nothing
    qobject_cast<QPushButton*>(w.control("btnDisconnectSIOC"))->click();
    w.menuBar()->actions()[0]->menu()->actions()[0]->trigger();
    EXPECT_EQ(clicks, (std::vector<std::pair<Control, bool>>{{Control::ChkAllLampsOn, true},
                                                             {Control::OptTcpIp, true},
                                                             {Control::BtnOpenEpic, true},
                                                             {Control::CmdGearDown, true},
                                                             {Control::MnuExit, true}}));
    EXPECT_TRUE(model.state().window.checks[1]);
    // The option shows the model's choice, not the click.
    EXPECT_FALSE(qobject_cast<QRadioButton*>(w.control(MondrelRole::OptionTcpIp))->isChecked());

    qobject_cast<QSlider*>(w.control(MondrelRole::PollSlider))->setValue(250);
    EXPECT_EQ(model.pollTimer().interval(), 250);
    auto* timerValue = qobject_cast<QLabel*>(w.control(MondrelRole::TimerValueText));
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerValue->text() == "250"; }, 5000));
    qobject_cast<QSlider*>(w.control(MondrelRole::BrightnessSlider))->setValue(50);
    EXPECT_EQ(model.state().window.brightness, 50);
    qobject_cast<QLineEdit*>(w.control(MondrelRole::AddressField))->insert("127.0.0.1");
    EXPECT_EQ(model.state().window.address, "127.0.0.1");

    WindowState& s = model.state().window;
    s.message = "Sending";
    s.statusText = "Falcon Inactive";
    s.labels[kLabelDed] = "UHF  242.00\rSTPT \xB0 2";  // 8-bit text, CR between lines
    s.connectType = ConnectType::TcpIp;
    s.tcpCaptionBold = true;
    s.portEnabled = false;
    s.tabVisible[6] = s.tabVisible[7] = false;
    s.tabEnabled[9] = false;
    s.siocEnabled = false;
    s.title = "Mondrel Version 0.80";
    model.notifyWindowChanged();
    // Shown at screen pace, not at once.
    auto* message = qobject_cast<QLabel*>(w.control(MondrelRole::MessageText));
    EXPECT_NE(message->text(), "Sending");
    EXPECT_TRUE(QTest::qWaitFor([&] { return message->text() == "Sending"; }, 5000));
    EXPECT_EQ(w.statusPanel(2)->text(), "Falcon Inactive");
    EXPECT_EQ(qobject_cast<QLabel*>(w.control(MondrelRole::DedText))->text(), QString::fromUtf8("UHF  242.00\nSTPT \u00B0 2"));
    auto* tcp = qobject_cast<QRadioButton*>(w.control(MondrelRole::OptionTcpIp));
    EXPECT_TRUE(tcp->isChecked());
    EXPECT_TRUE(tcp->font().bold());
    EXPECT_FALSE(w.control(MondrelRole::PortField)->isEnabled());
    EXPECT_FALSE(w.tabs()->isTabVisible(6));
    EXPECT_FALSE(w.tabs()->isTabVisible(7));
    EXPECT_TRUE(w.tabs()->isTabVisible(8));
    EXPECT_FALSE(w.tabs()->isTabEnabled(9));
    EXPECT_FALSE(w.control(MondrelRole::SiocFrame)->isEnabled());
    EXPECT_EQ(w.windowTitle(), "Mondrel Version 0.80");
}

TEST_F(FrmMondrelTest, GridsShowTheirCellsWidthsAndColours)
{
    Grid& g = model.state().grid(GridId::Devices);
    FrmMondrel w(model);
    QTableView* view = w.gridView(GridId::Devices);
    GridTableModel* m = w.gridModel(GridId::Devices);
    g.setCols(4);
    g.setRows(2);
    for (int c = 0; c < 4; ++c)
        g.setColWidth(c, std::array{250, 1600, 800, 800}[static_cast<std::size_t>(c)]);
    g.setText(0, 1, "Phidget");
    g.setText(1, 1, "PhidgetServo(4)");
    g.setColour(1, 1, kColourGreen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->columnCount() == 4; }, 5000));
    EXPECT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Phidget");
    EXPECT_EQ(m->data(m->index(0, 1)).toString(), "PhidgetServo(4)");
    EXPECT_EQ(m->data(m->index(0, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
    EXPECT_EQ(view->columnWidth(1), w.px(1600));
    EXPECT_EQ(colourOf(kColourYellow), QColor(255, 255, 0));
    EXPECT_EQ(colourOf(kColourRed), QColor(255, 0, 0));

    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 100; ++i)
        g.setText(1, 3, std::to_string(i));
    g.setText(1, 2, "2.01");
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);  // announced at screen pace, not per write or per loop turn
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 5000));
    QTest::qWait(3 * kRepaintIntervalMs);
    EXPECT_EQ(changed.count(), 1);  // a hundred writes, one announcement
    EXPECT_EQ(m->data(m->index(0, 3)).toString(), "99");
}

TEST_F(FrmMondrelTest, ResizeFollowsTheOuterSizeAndIgnoresMinimising)
{
    FrmMondrel w(model);
    w.show();
    QCoreApplication::processEvents();
    // At the design size the design layout stands.
    EXPECT_NEAR(w.twips(w.tabs()->height()), kTabHeight, 15);
    EXPECT_NEAR(w.twips(w.tabs()->width()), kTabWidth, 75);  // a frame border may be wider than designed
    EXPECT_NEAR(w.twips(w.control(MondrelRole::Led64Frame1)->height()), 4575 + 235, 15);  // H = 5610 - 800
    const int extra = w.px(w.outerSizeTwips().height()) - w.height();
    w.resize(w.px(11500), w.px(8000) - extra);
    QCoreApplication::processEvents();
    const int outer = w.outerSizeTwips().height();
    EXPECT_NEAR(outer, 8000, 15);
    const int h = outer - 1500 - 800;
    EXPECT_NEAR(w.twips(w.tabs()->height()), outer - 1500, 15);
    EXPECT_NEAR(w.twips(w.control(MondrelRole::Led64Frame1)->height()), h, 15);
    EXPECT_NEAR(w.twips(w.control(MondrelRole::DevicesFrame)->height()), h, 15);
    EXPECT_NEAR(w.twips(w.gridView(GridId::Led64_1)->height()), h - 300, 15);
    EXPECT_NEAR(w.twips(w.gridView(GridId::Epic)->height()), h - 400, 15);
    // Widths never change; the "Text Displays" frames keep their heights.
    EXPECT_EQ(w.control(MondrelRole::Led64Frame1)->width(), w.px(4632));
    EXPECT_EQ(w.control("fraBrisko_5")->height(), w.px(1995));

    // A minimised window's size says nothing about the layout (window managers report all kinds of
    // sizes for it): the frames keep theirs until the window is restored.
    const QRect before = w.control(MondrelRole::Led64Frame1)->geometry();
    const QSize restored = w.size();
    w.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.isMinimized());
    w.resize(w.px(11500), w.px(9000) - extra);  // would give the frames 6700 twips
    QCoreApplication::processEvents();
    EXPECT_EQ(w.control(MondrelRole::Led64Frame1)->geometry(), before);
    w.showNormal();
    w.resize(restored);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.control(MondrelRole::Led64Frame1)->geometry(), before);
}

// Every page at the design size and at a taller one: nothing is cut off by the page's edges, and the
// band between the tab strip and a page's highest control is the layout's, not the strip twice over.
TEST_F(FrmMondrelTest, EveryPageShowsItsControlsWholeBelowTheStrip)
{
    FrmMondrel w(model);
    w.show();
    QCoreApplication::processEvents();
    const int extra = w.px(w.outerSizeTwips().height()) - w.height();
    for (int outerHeight : {0, 8000}) {
        if (outerHeight) {
            w.resize(w.width(), w.px(outerHeight) - extra);
            QCoreApplication::processEvents();
            ASSERT_NEAR(w.twips(w.tabs()->height()), outerHeight - 1500, 15);
        }
        for (int i = 0; i < w.tabs()->count(); ++i) {
            SCOPED_TRACE("outer height " + std::to_string(outerHeight) + ", tab " + std::to_string(i));
            w.tabs()->setCurrentIndex(i);
            QCoreApplication::processEvents();
            QWidget* page = w.tabs()->widget(i);
            ASSERT_EQ(w.tabs()->currentWidget(), page);
            EXPECT_TRUE(page->visibleRegion().boundingRect() == page->rect());  // nothing of the page is clipped
            std::optional<int> designTop, top;
            for (const ControlSpec& spec : kControls) {
                QWidget* c = w.control(spec.id);
                if (c->parentWidget() == page) {
                    SCOPED_TRACE(std::string(spec.id));
                    EXPECT_TRUE(page->rect().contains(c->geometry()))
                        << "page " << page->width() << "x" << page->height() << ", control at " << c->y()
                        << " ends at " << c->geometry().bottom();
                    designTop = std::min(designTop.value_or(spec.top), spec.top);
                    top = std::min(top.value_or(c->y()), c->y());
                } else if (page->isAncestorOf(c)) {
                    SCOPED_TRACE(std::string(spec.id));
                    EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry()));  // inside its frame
                }
            }
            if (!designTop)
                continue;  // "HUD" is empty
            const int strip = page->mapTo(w.tabs(), QPoint(0, 0)).y();
            EXPECT_GT(strip, 0);
            EXPECT_GE(*top, 0);
            EXPECT_EQ(*top, w.px(*designTop) - strip);
        }
    }
}

TEST_F(FrmMondrelTest, StartUpsPlaceOrBelowTheServersWindow)
{
    model.state().window.topTwips = 1000;
    model.state().window.rightMarginTwips = 100;
    for (const bool serverThere : {false, true}) {
        FrmMondrel w(model);
        w.setBelowServer(serverThere);
        w.show();
        model.state().window.placed = true;
        w.refresh();
        // Without it, the station's own place; with it, clear of tarvex's window (top 500, 3660 high).
        const int top = serverThere ? 500 + 3660 + 450 : 1000;
        // (The offscreen test screen is too small to show where the window lands: it keeps every
        // window inside itself.)
        EXPECT_EQ(w.placedTopTwips(), top);
    }
}

TEST(FormResize, TheRuleInTwips)
{
    const ResizeLayout design{11025, 5610, 4575};
    const ResizeLayout r = formResize(design, 11500, 8000);
    EXPECT_EQ(r.tabHeight, 6500);
    EXPECT_EQ(r.tabWidth, 11200);
    EXPECT_EQ(r.frameHeight, 5700);  // LED-64 frames 5700, their grids 5400
    const ResizeLayout tiny = formResize(design, 200, 1800);  // width and frame statements fail
    EXPECT_EQ(tiny.tabWidth, 11025);
    EXPECT_EQ(tiny.tabHeight, 300);
    EXPECT_EQ(tiny.frameHeight, 4575);
}

// Test mode from the window: a row's menu of a lamp, text or gauge grid has one entry that tests
// that row; the device list's has none.
TEST_F(FrmMondrelTest, ARowsMenuTestsThatOutput)
{
    model.state().grid(GridId::Led64_2) = Grid(5, 3);
    model.state().grid(GridId::Devices) = Grid(3, 4);
    std::vector<std::pair<GridId, std::size_t>> asked;
    model.setOutputTestHandler([&](GridId grid, std::size_t row) {
        asked.emplace_back(grid, row);
        return std::string();
    });
    FrmMondrel w(model);
    w.show();
    QTableView* led = w.gridView(GridId::Led64_2);
    ASSERT_NE(led, nullptr);
    QCoreApplication::processEvents();
    const QPoint third = led->visualRect(led->model()->index(2, 1)).center();

    QString offered;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ASSERT_EQ(menu->actions().size(), 1);
            offered = menu->actions().front()->text();
            menu->actions().front()->trigger();
            menu->close();
        }
    });
    emit led->customContextMenuRequested(third);
    EXPECT_EQ(offered, "Test PLED64-2:3");
    EXPECT_EQ(asked, (std::vector<std::pair<GridId, std::size_t>>{{GridId::Led64_2, 2}}));

    EXPECT_EQ(w.gridView(GridId::Devices)->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(w.gridView(GridId::Gauges)->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(FrmMondrelTest, ShowingAnUnchangedStateDoesNotRepaintTheTabStrip)
{
    // The window shows the model's state after every pass: with nothing changed, the tabs are
    // left alone (the strip would otherwise be painted whole on every poll).
    FrmMondrel w(model);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(3 * kRepaintIntervalMs);
    PaintCounter strip(w.tabs()->tabBar());
    for (int i = 0; i < 5; ++i) {
        w.refresh();
        QTest::qWait(kRepaintIntervalMs);
    }
    EXPECT_EQ(strip.paints, 0);
    // A change is still shown.
    w.tabs()->tabBar()->update();  // the counter sees a paint when there is one to see
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip.paints > 0; }, 5000));
    const bool enabled = w.tabs()->isTabEnabled(9);
    model.state().window.tabEnabled[9] = !enabled;
    w.refresh();
    EXPECT_EQ(w.tabs()->isTabEnabled(9), !enabled);
}

}  // namespace
}  // namespace station
