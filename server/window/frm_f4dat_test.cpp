#include "server/window/frm_f4dat.h"

#include "server/model/server_model.h"
#include "testing/list_sink.h"
#include "testing/widget_app.h"
#include "testing/fake_area_source.h"

#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

struct Window : ::testing::Test {
    static void SetUpTestSuite()
    {
        suitetest::ensureWidgetApplication();
        QCoreApplication::setApplicationVersion("2.0.1");
    }
    platform::FakeAreaSource areas;
    suitetest::ListSink sink;
    std::vector<int> ends;
    server::ServerModel model{areas, "WindowArea", sink, [] {}, [this](int s) { ends.push_back(s); }};
    std::unique_ptr<server::frmF4Dat> window;

    void SetUp() override
    {
        model.setBindAddress(QHostAddress(QHostAddress::LocalHost));
        model.start();
        window = std::make_unique<server::frmF4Dat>(model);
    }
    template <class T> T* get(const char* name) const
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) const { return get<QLabel>(name)->text(); }
    QRect twips(int l, int t, int w, int h) const
    {
        return {window->px(l), window->px(t), window->px(w), window->px(h)};
    }
    static QStringList childNames(const QWidget* parent)
    {
        QStringList names;
        for (const QObject* o : parent->children())
            if (o->isWidgetType()) names << o->objectName();
        return names;
    }
};

TEST_F(Window, CaptionControlsOrderAndPlaces)
{
    EXPECT_EQ(window->windowTitle(), "Tarvex Data Server (v2.01)");
    EXPECT_EQ(get<QGroupBox>("fraF4Dat_0")->title(), "Program Status");
    EXPECT_EQ(get<QGroupBox>("fraF4Dat_1")->title(), "Memory Model");
    EXPECT_EQ(get<QGroupBox>("fraF4Dat_2")->title(), "TCP/IP Info");
    EXPECT_EQ(text("lblF4Dat_1"), "F4 Timer (ms):");
    EXPECT_EQ(text("lblF4Dat_5"), "Host ID:");
    EXPECT_EQ(text("lblF4Dat_6"), "Host IP:");
    EXPECT_EQ(text("lblF4Dat_9"), "Port:");
    EXPECT_EQ(text("lblF4Dat_11"), "Connections:");
    EXPECT_EQ(text("lblF4Dat_10"), "") << "blank until the count is set";
    EXPECT_EQ(get<QCheckBox>("chkF4Dat_0")->text(), "Transmit TCP/IP");
    EXPECT_FALSE(get<QCheckBox>("chkF4Dat_0")->isChecked());
    EXPECT_EQ(get<QLineEdit>("fldPort")->text(), "1001");
    EXPECT_EQ(get<QLineEdit>("fldPort")->alignment(), Qt::AlignCenter);
    EXPECT_EQ(get<QPushButton>("cmdF4Dat_0")->text(), "&Terminate Tarvex Server");
    EXPECT_TRUE(get<QPushButton>("cmdF4Dat_0")->font().bold());
    EXPECT_TRUE(get<QGroupBox>("fraF4Dat_2")->font().bold());
    EXPECT_EQ(get<QLabel>("lblF4Dat_7")->font().pointSizeF(), 9.75);
    EXPECT_EQ(window->font().pointSizeF(), 8.25);
    EXPECT_EQ(get<QLabel>("lblF4Dat_7")->frameShape(), QFrame::Box);
    EXPECT_TRUE(get<QListWidget>("lstTCPIPDebug")->isHidden());
    EXPECT_EQ(get<QListWidget>("lstTCPIPDebug")->count(), 0);

    EXPECT_EQ(childNames(window.get()),
              (QStringList{"fraF4Dat_0", "fraF4Dat_1", "fraF4Dat_2", "cmdF4Dat_0"}));
    EXPECT_EQ(childNames(get<QGroupBox>("fraF4Dat_0")),
              (QStringList{"lblF4Dat_0", "lblF4Dat_1", "sldF4Dat_0", "lblF4Dat_3"}));
    EXPECT_EQ(childNames(get<QGroupBox>("fraF4Dat_2")),
              (QStringList{"chkF4Dat_0", "lblF4Dat_5", "lblF4Dat_7", "lblF4Dat_6", "lblF4Dat_8",
                           "lblF4Dat_9", "fldPort", "lblF4Dat_11", "lblF4Dat_10", "lstTCPIPDebug"}));

    EXPECT_EQ(window->px(1440), window->logicalDpiX());
    EXPECT_EQ(get<QGroupBox>("fraF4Dat_0")->geometry(), twips(60, 105, 6945, 870));
    EXPECT_EQ(get<QGroupBox>("fraF4Dat_2")->geometry(), twips(60, 990, 6945, 1965)) << "shrunk";
    EXPECT_EQ(get<QLineEdit>("fldPort")->geometry(), twips(1005, 1455, 1545, 360));
    EXPECT_EQ(get<QPushButton>("cmdF4Dat_0")->geometry(), twips(7155, 2250, 2370, 600));
    window->placeOnScreen();
    EXPECT_EQ(window->pos().y(), window->px(500));
    // With the station's window already there (top 1000, about 7200 high), below it.
    window->placeOnScreen(true);
    EXPECT_EQ(window->pos().y(), window->px(1000 + 7200 + 450));
    EXPECT_EQ(window->pos().x(), window->screen()->geometry().width() - window->px(9660) - window->px(100));
}

// The broker's state shows only when tarvex publishes, in the free space beside the TCP/IP frame.
TEST_F(Window, MqttStatusShowsOnlyWhenPublishingAndCoversNoControl)
{
    EXPECT_EQ(window->findChild<QLabel*>("lblMqtt"), nullptr);
    window->showMqttStatus("MQTT: connecting to mqtt://broker:1883");
    window->showMqttStatus("MQTT: cannot reach mqtt://broker:1883 (Connection refused); retrying in 2 s");
    const QList<QLabel*> labels = window->findChildren<QLabel*>("lblMqtt");
    ASSERT_EQ(labels.size(), 1);
    const QLabel* l = labels.front();
    EXPECT_EQ(l->text(), "MQTT: cannot reach mqtt://broker:1883 (Connection refused); retrying in 2 s");
    EXPECT_TRUE(l->wordWrap());
    EXPECT_FALSE(l->isHidden());
    EXPECT_TRUE(window->rect().contains(l->geometry()));
    for (const char* name : {"fraF4Dat_0", "fraF4Dat_1", "fraF4Dat_2", "cmdF4Dat_0"})
        EXPECT_FALSE(l->geometry().intersects(get<QWidget>(name)->geometry())) << name;
}

// The window is the table: every row made once, of its kind, under its parent, in table order,
// with its caption, font, alignment and place.
TEST_F(Window, EveryControlAsItsTableRowSays)
{
    using server::F4DatAlign;
    using server::F4DatFont;
    using server::F4DatKind;
    const auto nameOf = [](std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); };
    std::map<QString, QStringList> childrenByParent;
    for (const server::F4DatControlSpec& spec : server::kF4DatControls) {
        const QString name = nameOf(spec.name);
        SCOPED_TRACE(name.toStdString());
        const QList<QWidget*> found = window->findChildren<QWidget*>(name);
        ASSERT_EQ(found.size(), 1);
        QWidget* w = found.front();
        const QString parent = spec.parent ? nameOf(server::f4datSpec(*spec.parent).name) : "frmF4Dat";
        EXPECT_EQ(w->parentWidget()->objectName(), parent);
        childrenByParent[parent] << name;

        const char* expectedClass = nullptr;
        switch (spec.kind) {
        case F4DatKind::Frame: expectedClass = "QGroupBox"; break;
        case F4DatKind::Label: case F4DatKind::BoxedLabel: case F4DatKind::StatusLabel: expectedClass = "QLabel"; break;
        case F4DatKind::Slider: expectedClass = "QSlider"; break;
        case F4DatKind::ComboBox: expectedClass = "QComboBox"; break;
        case F4DatKind::CheckBox: expectedClass = "QCheckBox"; break;
        case F4DatKind::LineEdit: expectedClass = "QLineEdit"; break;
        case F4DatKind::List: expectedClass = "QListWidget"; break;
        case F4DatKind::Button: expectedClass = "QPushButton"; break;
        }
        EXPECT_TRUE(w->inherits(expectedClass)) << expectedClass;

        if (!spec.caption.empty() && spec.role != server::F4DatRole::StatusText) {
            QString shown;
            if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
            else if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
            EXPECT_EQ(shown, nameOf(spec.caption));
        }
        const bool windowFont = spec.font == F4DatFont::Window || spec.font == F4DatFont::WindowBold;
        EXPECT_EQ(w->font().pointSizeF(), windowFont ? 8.25 : 9.75);
        if (spec.role != server::F4DatRole::StatusText) {  // its weight follows the status
            EXPECT_EQ(w->font().bold(), spec.font == F4DatFont::WindowBold || spec.font == F4DatFont::ControlBold);
        }

        Qt::Alignment align;
        if (auto* l = qobject_cast<QLabel*>(w)) align = l->alignment();
        if (auto* e = qobject_cast<QLineEdit*>(w)) align = e->alignment();
        if (spec.align == F4DatAlign::Right) {
            EXPECT_EQ(align, Qt::AlignRight | Qt::AlignVCenter);
        }
        if (spec.align == F4DatAlign::Centre) {
            EXPECT_EQ(align, Qt::AlignCenter);
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->frameShape(), spec.kind == F4DatKind::Label ? QFrame::NoFrame : QFrame::Box);
        }

        // The TCP/IP frame is shrunk at start-up around what stays visible.
        const int height = spec.role == server::F4DatRole::TcpFrame ? server::frmF4Dat::kTcpFrameHeight : spec.height;
        EXPECT_EQ(w->geometry(), twips(spec.left, spec.top, spec.width, height));
    }
    for (const auto& [parent, names] : childrenByParent) {
        QWidget* p = parent == "frmF4Dat" ? window.get() : get<QWidget>(parent.toLatin1().constData());
        EXPECT_EQ(childNames(p), names) << "made in table order under " << parent.toStdString();
    }
    EXPECT_EQ(childrenByParent.size(), 4u) << "the window and its three frames";
}

TEST_F(Window, StatusLabelFollowsTheActiveFlag)
{
    QLabel* status = get<QLabel>("lblF4Dat_0");
    EXPECT_EQ(status->text(), "Falcon Inactive");
    EXPECT_EQ(status->palette().color(status->foregroundRole()), QColor(255, 0, 0));
    EXPECT_FALSE(status->font().bold());
    areas.create("WindowArea", fd::kMaxAreaSize);
    model.tick();
    EXPECT_EQ(status->text(), "Tarvex");
    EXPECT_EQ(status->palette().color(status->foregroundRole()), QColor(0, 255, 0));
    EXPECT_TRUE(status->font().bold());
}

// What the label draws: its text in the status colour, its border like every other bordered label.
struct Drawn {
    QColor border;
    int statusPixels = 0;  // pixels of about the status colour
};

Drawn drawn(QLabel* label, QColor status)
{
    const QImage image = label->grab().toImage();
    Drawn d;
    d.border = image.pixelColor(0, image.height() / 2);
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - status.red()) < 40 && std::abs(c.green() - status.green()) < 40 &&
                std::abs(c.blue() - status.blue()) < 40)
                ++d.statusPixels;
        }
    return d;
}

TEST_F(Window, StatusColourIsTheTextsNotTheBorders)
{
    QLabel* status = get<QLabel>("lblF4Dat_0");
    const QColor plainBorder = drawn(get<QLabel>("lblF4Dat_3"), Qt::black).border;
    const struct {
        bool active;
        QColor colour;
    } cases[] = {{false, QColor(255, 0, 0)}, {true, QColor(0, 255, 0)}};
    for (const auto& c : cases) {
        if (c.active) {
            areas.create("WindowArea", fd::kMaxAreaSize);
            model.tick();
        }
        ASSERT_EQ(model.isActive(), c.active);
        const Drawn d = drawn(status, c.colour);
        EXPECT_GT(d.statusPixels, 10) << "the text is drawn in its colour, active " << c.active;
        EXPECT_EQ(d.border.name(), plainBorder.name()) << "active " << c.active;
    }
}

TEST_F(Window, SliderSetsTheInterval)
{
    auto* slider = get<QSlider>("sldF4Dat_0");
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 500);
    EXPECT_EQ(slider->value(), 250);
    EXPECT_EQ(text("lblF4Dat_3"), "250");
    slider->setValue(slider->minimum());
    EXPECT_EQ(model.timer().interval(), 1);
    EXPECT_EQ(text("lblF4Dat_3"), "1");
}

TEST_F(Window, MemoryModelTakesEffectWhenTheListLosesFocus)
{
    auto* list = get<QComboBox>("cboF4Dat_0");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "Open Falcon");
    EXPECT_EQ(list->itemText(1), "BMS 2.x");
    EXPECT_EQ(list->itemText(2), "Allied Force");
    EXPECT_FALSE(list->isEditable());
    EXPECT_EQ(list->currentText(), "Open Falcon");

    list->setCurrentIndex(1);
    EXPECT_EQ(model.memoryModel(), fd::MemoryModel::OF) << "picking alone changes nothing";
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(list, &popup);
    EXPECT_EQ(model.memoryModel(), fd::MemoryModel::OF) << "its own popup is not leaving the list";
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(list, &tab);
    EXPECT_EQ(model.memoryModel(), fd::MemoryModel::BMS2);
}

TEST_F(Window, CheckBoxListensAndShowsHostTerminateShutsDown)
{
    get<QLineEdit>("fldPort")->setText("0");
    get<QCheckBox>("chkF4Dat_0")->click();
    EXPECT_TRUE(model.isListening());
    EXPECT_FALSE(text("lblF4Dat_7").isEmpty());
    EXPECT_EQ(text("lblF4Dat_8"), "127.0.0.1");
    EXPECT_TRUE(sink.shown.empty());

    window->show();
    get<QPushButton>("cmdF4Dat_0")->click();
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_FALSE(model.isListening());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Window, CloseBoxRunsTheSameShutdown)
{
    window->show();
    window->close();
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_TRUE(model.isShutDown());
}

}  // namespace
