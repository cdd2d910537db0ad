#include "station/window/device_panel.h"

#include "appkit/latin1.h"
#include "station/core/number_text.h"
#include "station/window/repaint_pace.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QGridLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace station {

namespace {

constexpr int kLampPitch = 18;
constexpr int kLampDiameter = 14;
constexpr int kLampsPerRow = 8;
constexpr int kBarWidth = 260;
constexpr int kBarHeight = 16;

QColor greyed(const QColor& c)
{
    const int g = qGray(c.rgb()) / 2 + 64;
    return QColor(g, g, g);
}

QFont displayFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    return font;
}

QString lineShown(std::string_view text, int columns)
{
    // The board shows as many characters as it has columns; the rest was logged, not shown.
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(columns));
    return appkit::latin1(text.substr(0, n));
}

QString onOff(std::optional<bool> v) { return v ? (*v ? "on" : "off") : "-"; }

}  // namespace

// ---- LampGrid ----------------------------------------------------------------------------------

LampGrid::LampGrid(const devices::VirtualDevice& device, QWidget* parent)
    : QWidget(parent), m_device(device),
      m_count(device.kind() == devices::BoardKind::Led ? devices::kLedCount : devices::kKitOutputs)
{
    setFixedSize(sizeHint());
}

QSize LampGrid::sizeHint() const
{
    const int rows = (m_count + kLampsPerRow - 1) / kLampsPerRow;
    return {kLampsPerRow * kLampPitch + 2, rows * kLampPitch + 2};
}

QPoint LampGrid::lampCentre(int index) const
{
    return {1 + (index % kLampsPerRow) * kLampPitch + kLampPitch / 2,
            1 + (index / kLampsPerRow) * kLampPitch + kLampPitch / 2};
}

QColor LampGrid::lampColour(std::int32_t brightness)
{
    const double f = std::clamp(brightness, 0, devices::kLedMaxBrightness) / double(devices::kLedMaxBrightness);
    const QColor dark(48, 24, 0);
    const QColor lit(255, 176, 0);
    return QColor(int(dark.red() + f * (lit.red() - dark.red())), int(dark.green() + f * (lit.green() - dark.green())),
                  int(dark.blue() + f * (lit.blue() - dark.blue())));
}

std::int32_t LampGrid::brightnessOf(int index) const
{
    if (m_device.kind() == devices::BoardKind::Led)
        return m_device.led(index).value_or(0);
    return m_device.output(index).value_or(false) ? devices::kLedMaxBrightness : 0;
}

void LampGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 16, 16));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_count; ++i) {
        const QColor c = lampColour(brightnessOf(i));
        p.setBrush(isEnabled() ? c : greyed(c));
        const QPoint centre = lampCentre(i);
        p.drawEllipse(centre, kLampDiameter / 2, kLampDiameter / 2);
    }
}

// ---- ServoBar ----------------------------------------------------------------------------------

ServoBar::ServoBar(const devices::VirtualDevice& device, int motor, QWidget* parent)
    : QWidget(parent), m_device(device), m_motor(motor)
{
    setFixedSize(sizeHint());
}

QSize ServoBar::sizeHint() const { return {kBarWidth, kBarHeight}; }

int ServoBar::needleX(float position) const
{
    const double span = devices::kServoMaxPosition - devices::kServoMinPosition;
    const double f = std::clamp((position - devices::kServoMinPosition) / span, 0.0, 1.0);
    return 1 + int(f * (width() - 3));
}

void ServoBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor track = isEnabled() ? QColor(40, 40, 60) : QColor(90, 90, 90);
    const QColor fill = isEnabled() ? QColor(70, 130, 220) : QColor(150, 150, 150);
    const QColor needle = isEnabled() ? QColor(255, 255, 255) : QColor(200, 200, 200);
    p.fillRect(rect(), track);
    const std::optional<float> position = m_device.motorPosition(m_motor);
    if (!position)
        return;
    const int x = needleX(*position);
    const int zero = needleX(0.0f);
    p.fillRect(QRect(QPoint(std::min(x, zero), 2), QPoint(std::max(x, zero), height() - 3)), fill);
    p.fillRect(QRect(x - 1, 0, 3, height()), needle);
}

// ---- BoardView ---------------------------------------------------------------------------------

BoardView::BoardView(devices::VirtualBackend& backend, std::shared_ptr<devices::VirtualDevice> device,
                     QWidget* parent)
    : QWidget(parent), m_backend(backend), m_device(std::move(device))
{
    setObjectName(QString("board-%1").arg(m_device->serialNumber()));
    auto* outer = new QVBoxLayout(this);
    m_title = new QLabel(this);
    outer->addWidget(m_title);

    m_display = new QWidget(this);
    auto* display = new QVBoxLayout(m_display);
    display->setContentsMargins(0, 0, 0, 0);
    using devices::BoardKind;
    switch (m_device->kind()) {
    case BoardKind::Led:
    case BoardKind::InterfaceKit:
        m_lamps = new LampGrid(*m_device, m_display);
        display->addWidget(m_lamps, 0, Qt::AlignLeft);
        break;
    case BoardKind::TextLcd:
    case BoardKind::TextLed: {
        const bool lcd = m_device->kind() == BoardKind::TextLcd;
        const QFont font = displayFont();
        const QFontMetrics metrics(font);
        for (int i = 0; i < m_device->lineCount(); ++i) {
            auto* line = new QLabel(m_display);
            line->setObjectName(QString("line%1").arg(i));
            line->setFont(font);
            // The board's characters as they are, never taken as markup.
            line->setTextFormat(Qt::PlainText);
            line->setFixedWidth(metrics.horizontalAdvance(QString(m_device->lineColumns(), 'M')) + 16);
            line->setStyleSheet(lcd ? "QLabel { background: #9bbc0f; color: #0f380f; padding: 2px; }"
                                      "QLabel:disabled { background: #777; color: #aaa; }"
                                    : "QLabel { background: #100000; color: #ff3020; padding: 2px; }"
                                      "QLabel:disabled { background: #777; color: #aaa; }");
            display->addWidget(line, 0, Qt::AlignLeft);
            m_lines.push_back(line);
        }
        m_settings = new QLabel(m_display);
        display->addWidget(m_settings);
        break;
    }
    case BoardKind::Servo:
        for (int m = 0; m < m_device->motorCount(); ++m) {
            auto* row = new QHBoxLayout();
            auto* bar = new ServoBar(*m_device, m, m_display);
            auto* value = new QLabel(m_display);
            value->setObjectName(QString("motor%1").arg(m));
            value->setMinimumWidth(60);
            row->addWidget(new QLabel(QString::number(m), m_display));
            row->addWidget(bar);
            row->addWidget(value);
            row->addStretch();
            display->addLayout(row);
            m_motorBars.push_back(bar);
            m_motorValues.push_back(value);
        }
        break;
    case BoardKind::Other:
        display->addWidget(new QLabel("(nothing to show)", m_display));
        break;
    }
    outer->addWidget(m_display);

    auto* buttons = new QHBoxLayout();
    m_unplug = new QPushButton("Unplug", this);
    m_plugIn = new QPushButton("Plug in", this);
    m_error = new QPushButton("Raise error", this);
    buttons->addWidget(m_unplug);
    buttons->addWidget(m_plugIn);
    buttons->addWidget(m_error);
    buttons->addStretch();
    outer->addLayout(buttons);
    const std::int32_t serial = m_device->serialNumber();
    connect(m_unplug, &QPushButton::clicked, this, [this, serial] { m_backend.detach(serial); });
    connect(m_plugIn, &QPushButton::clicked, this, [this, serial] { m_backend.attach(serial); });
    connect(m_error, &QPushButton::clicked, this, [this, serial] { m_backend.fail(serial); });
    refresh();
}

void BoardView::refresh()
{
    const bool attached = m_device->attached();
    QString title = QString("%1  #%2  v%3")
                        .arg(appkit::latin1(m_device->className()))
                        .arg(m_device->serialNumber())
                        .arg(QString::fromStdString(singleText(m_device->version())));
    if (m_device->kind() == devices::BoardKind::Servo)
        title += QString("  %1 motors").arg(m_device->motorCount());
    m_title->setText(attached ? title : title + "  (unplugged)");
    m_display->setEnabled(attached);
    m_unplug->setEnabled(attached);
    m_plugIn->setEnabled(!attached);
    // An unplugged board raises no events, so its error button would do nothing.
    m_error->setEnabled(attached);

    for (std::size_t i = 0; i < m_lines.size(); ++i)
        m_lines[i]->setText(lineShown(m_device->line(int(i)).value_or(""), m_device->lineColumns()));
    if (m_settings) {
        const auto brightness = m_device->brightness();
        QString text = QString("brightness %1").arg(brightness ? QString::number(*brightness) : QString("-"));
        if (m_device->kind() == devices::BoardKind::TextLcd)
            text += QString(", backlight %1, cursor %2").arg(onOff(m_device->backlight()), onOff(m_device->cursorOn()));
        m_settings->setText(text);
    }
    for (std::size_t m = 0; m < m_motorValues.size(); ++m) {
        const auto position = m_device->motorPosition(int(m));
        m_motorValues[m]->setText(position ? QString::fromStdString(singleText(*position)) : QString("-"));
        m_motorBars[m]->update();
    }
    if (m_lamps)
        m_lamps->update();
}

// ---- DevicePanel -------------------------------------------------------------------------------

DevicePanel::DevicePanel(devices::VirtualBackend& backend, QWidget* parent) : QWidget(parent), m_backend(backend)
{
    setWindowTitle("Virtual devices");
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    m_boards = new QGridLayout(inner);
    m_boards->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    m_backend.setChangeListener([this] { scheduleRefresh(); });
    refresh();
    m_refreshes = 0;
}

DevicePanel::~DevicePanel() { m_backend.setChangeListener(nullptr); }

BoardView* DevicePanel::boardView(std::int32_t serial) const
{
    for (BoardView* view : m_views)
        if (view->device().serialNumber() == serial)
            return view;
    return nullptr;
}

void DevicePanel::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(kRepaintIntervalMs, this, [this] { refresh(); });
}

void DevicePanel::refresh()
{
    m_pending = false;
    ++m_refreshes;
    const auto& boards = m_backend.boards();
    for (std::size_t i = m_views.size(); i < boards.size(); ++i) {
        auto* view = new BoardView(m_backend, boards[i], m_boards->parentWidget());
        // Boards side by side in a few columns, as they would lie on a desk.
        const int index = static_cast<int>(i);
        m_boards->addWidget(view, index / kColumns, index % kColumns, Qt::AlignTop | Qt::AlignLeft);
        m_views.push_back(view);
    }
    for (BoardView* view : m_views)
        view->refresh();
}

}  // namespace station
