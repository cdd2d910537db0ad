#include "station/window/device_panel.h"
#include "station/window/repaint_pace.h"
#include "testing/widget_app.h"
#include "devices/virtual_backend_test_access.h"

#include <QApplication>
#include <QImage>

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace station {
namespace {

class RecordingEvents : public devices::DeviceEvents {
public:
    void onAttach(const devices::DevicePtr& d) override { seen.push_back("attach:" + serial(d)); }
    void onDetach(const devices::DevicePtr& d) override { seen.push_back("detach:" + serial(d)); }
    void onError(const devices::DevicePtr& d, std::string_view, std::int32_t) override
    {
        seen.push_back("error:" + serial(d));
    }
    std::vector<std::string> seen;

private:
    static std::string serial(const devices::DevicePtr& d) { return std::to_string(d->serialNumber()); }
};

class DevicePanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        suitetest::ensureWidgetApplication();
    }
    DevicePanelTest()
        : backend(devices::parseDescription("PhidgetLED@101,PhidgetInterfaceKit@102,PhidgetTextLED@201,"
                                            "PhidgetTextLCD@301,PhidgetServo:4@401/2.5")
                      .boards)
    {
        manager = backend.factory()(events).manager;
        panel = std::make_unique<DevicePanel>(backend);
        panel->resize(700, 1200);
        panel->show();
        backend.attachInitial();
        settle();
    }
    // Longer than the panel's repaint pace.
    static void settle() { QTest::qWait(3 * kRepaintIntervalMs); }
    static QImage image(QWidget* w) { return w->grab().toImage(); }

    RecordingEvents events;
    devices::VirtualBackend backend;
    std::unique_ptr<devices::DeviceManager> manager;
    std::unique_ptr<DevicePanel> panel;
};

TEST_F(DevicePanelTest, LitLampsShowTheirBrightness)
{
    const auto led = backend.board(101);
    led->setDiscreteLED(3, 100);
    led->setDiscreteLED(9, 50);
    const auto kit = backend.board(102);
    kit->setOutputState(15, true);
    settle();
    LampGrid* lamps = panel->boardView(101)->lamps();
    ASSERT_TRUE(lamps);
    const QImage img = image(lamps);
    EXPECT_EQ(img.pixelColor(lamps->lampCentre(3)), LampGrid::lampColour(100));
    EXPECT_EQ(img.pixelColor(lamps->lampCentre(9)), LampGrid::lampColour(50));
    EXPECT_EQ(img.pixelColor(lamps->lampCentre(4)), LampGrid::lampColour(0));
    EXPECT_NE(LampGrid::lampColour(100), LampGrid::lampColour(0));

    LampGrid* outputs = panel->boardView(102)->lamps();
    ASSERT_TRUE(outputs);
    EXPECT_EQ(outputs->lampCount(), 16);
    const QImage out = image(outputs);
    EXPECT_EQ(out.pixelColor(outputs->lampCentre(15)), LampGrid::lampColour(100));
    EXPECT_EQ(out.pixelColor(outputs->lampCentre(14)), LampGrid::lampColour(0));
}

TEST_F(DevicePanelTest, DisplayLinesAreShownCutToTheColumns)
{
    backend.board(301)->setDisplayString(1, "ALT  12000 \xB0");
    backend.board(301)->setBacklight(true);
    backend.board(201)->setDisplayString(0, "123456789ABC");
    settle();
    BoardView* lcd = panel->boardView(301);
    ASSERT_EQ(lcd->lines().size(), 2u);
    EXPECT_EQ(lcd->lines()[1]->text(), QString::fromUtf8("ALT  12000 \u00B0"));
    EXPECT_EQ(lcd->lines()[0]->text(), "");
    BoardView* textLed = panel->boardView(201);
    ASSERT_EQ(textLed->lines().size(), 4u);
    EXPECT_EQ(textLed->lines()[0]->text(), "12345678");

    // The text is drawn: the line's picture holds pixels in the text colour as well as the background.
    const QImage img = image(lcd->lines()[1]);
    const QColor background = img.pixelColor(1, 1);
    int other = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            other += img.pixelColor(x, y) != background;
    EXPECT_GT(other, 20);
}

TEST_F(DevicePanelTest, DisplayTextThatReadsAsMarkupIsShownAsItIs)
{
    // Each pair: a line, and the line it would look like if it were taken as markup.
    const std::pair<const char*, const char*> cases[] = {
        {"&lt;FUEL LOW", "<FUEL LOW"},
        {"<span>ALT</span> 240", "ALT 240"},
    };
    BoardView* lcd = panel->boardView(301);
    ASSERT_EQ(lcd->lines().size(), 2u);
    for (const auto& [text, asMarkup] : cases) {
        SCOPED_TRACE(text);
        backend.board(301)->setDisplayString(0, text);
        backend.board(301)->setDisplayString(1, asMarkup);
        settle();
        EXPECT_EQ(lcd->lines()[0]->text(), QString::fromLatin1(text));
        EXPECT_NE(image(lcd->lines()[0]), image(lcd->lines()[1]));
    }
}

TEST_F(DevicePanelTest, ServoNeedleAndNumber)
{
    backend.board(401)->setMotorPosition(2, 45.5f);
    settle();
    BoardView* servo = panel->boardView(401);
    ASSERT_EQ(servo->motorValues().size(), 4u);
    EXPECT_EQ(servo->motorValues()[2]->text(), "45.5");
    EXPECT_EQ(servo->motorValues()[0]->text(), "-");
    ServoBar* bar = servo->motorBars()[2];
    const QImage img = image(bar);
    EXPECT_EQ(img.pixelColor(bar->needleX(45.5f), bar->height() / 2), QColor(255, 255, 255));
    EXPECT_NE(img.pixelColor(bar->needleX(200.0f), bar->height() / 2), QColor(255, 255, 255));
}

TEST_F(DevicePanelTest, ButtonsUnplugPlugInAndRaiseErrorAndUnpluggedIsGreyed)
{
    backend.board(101)->setDiscreteLED(0, 100);
    BoardView* view = panel->boardView(101);
    events.seen.clear();
    view->unplugButton()->click();
    settle();
    EXPECT_FALSE(backend.board(101)->attached());
    EXPECT_FALSE(view->display()->isEnabled());
    EXPECT_FALSE(view->unplugButton()->isEnabled());
    EXPECT_FALSE(view->errorButton()->isEnabled()) << "an unplugged board raises nothing";
    EXPECT_TRUE(view->plugInButton()->isEnabled());
    const QImage img = image(view->lamps());
    const QColor grey = img.pixelColor(view->lamps()->lampCentre(0));
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());

    view->plugInButton()->click();
    settle();
    EXPECT_TRUE(view->errorButton()->isEnabled());
    view->errorButton()->click();
    settle();
    EXPECT_TRUE(view->display()->isEnabled());
    const std::vector<std::string> expected = {"detach:101", "attach:101", "error:101"};
    EXPECT_EQ(events.seen, expected);
}

TEST_F(DevicePanelTest, ManyWritesOneRefreshAndNewBoardsAppear)
{
    const int before = panel->refreshCount();
    const auto led = backend.board(101);
    for (int i = 0; i < 64; ++i)
        led->setDiscreteLED(i, 100);
    settle();
    EXPECT_EQ(panel->refreshCount(), before + 1);
    for (int i = 0; i < 64; ++i)
        led->setDiscreteLED(i, 100);  // unchanged: nothing to repaint
    settle();
    EXPECT_EQ(panel->refreshCount(), before + 1);

    devices::attachNewBoard(backend, {"PhidgetRFID", 900, 0, 1.0f});
    settle();
    ASSERT_TRUE(panel->boardView(900));
}

}  // namespace
}  // namespace station
