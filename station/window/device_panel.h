// The virtual device panel: every virtual board as it would sit on the desk. An LED-64 shows its 64
// lamps at their brightness, an InterfaceKit its 16 outputs, a TextLCD or TextLED its lines in a
// fixed-pitch display font (cut to the board's columns), a servo board one bar per motor with its
// needle and position. A board that is unplugged is greyed. Each board has buttons to unplug it,
// plug it in again and raise an error on it.
//
// The panel repaints when the boards change: the backend's change notification schedules one
// refresh at screen pace (kRepaintIntervalMs after the first change), however many writes come
// in between. The panel takes the backend's change listener; the backend must outlive it.
#pragma once

#include "devices/virtual_backend.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QGridLayout;

namespace station {

// Lamps in rows: LED-64 (8 x 8) and InterfaceKit outputs (2 x 8).
class LampGrid : public QWidget {
    Q_OBJECT
public:
    LampGrid(const devices::VirtualDevice& device, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QPoint lampCentre(int index) const;
    int lampCount() const { return m_count; }

    // A lamp's colour at a brightness from 0 (dark) to 100; an output that is on is at 100.
    static QColor lampColour(std::int32_t brightness);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int32_t brightnessOf(int index) const;

    const devices::VirtualDevice& m_device;
    int m_count;
};

// One motor: a bar from -23 to 233 with a needle at the position.
class ServoBar : public QWidget {
    Q_OBJECT
public:
    ServoBar(const devices::VirtualDevice& device, int motor, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Where the needle of `position` stands, in widget x.
    int needleX(float position) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const devices::VirtualDevice& m_device;
    int m_motor;
};

// One board: its title, its display, its three buttons.
class BoardView : public QWidget {
    Q_OBJECT
public:
    BoardView(devices::VirtualBackend& backend, std::shared_ptr<devices::VirtualDevice> device,
              QWidget* parent = nullptr);
    void refresh();

    const devices::VirtualDevice& device() const { return *m_device; }
    LampGrid* lamps() const { return m_lamps; }
    // Lines as shown (cut to the columns); motors' position texts.
    const std::vector<QLabel*>& lines() const { return m_lines; }
    const std::vector<QLabel*>& motorValues() const { return m_motorValues; }
    const std::vector<ServoBar*>& motorBars() const { return m_motorBars; }
    QWidget* display() const { return m_display; }
    QPushButton* unplugButton() const { return m_unplug; }
    QPushButton* plugInButton() const { return m_plugIn; }
    QPushButton* errorButton() const { return m_error; }

private:
    devices::VirtualBackend& m_backend;
    std::shared_ptr<devices::VirtualDevice> m_device;
    QLabel* m_title = nullptr;
    QWidget* m_display = nullptr;
    LampGrid* m_lamps = nullptr;
    std::vector<QLabel*> m_lines;
    std::vector<QLabel*> m_motorValues;
    std::vector<ServoBar*> m_motorBars;
    QLabel* m_settings = nullptr;
    QPushButton* m_unplug = nullptr;
    QPushButton* m_plugIn = nullptr;
    QPushButton* m_error = nullptr;
};

class DevicePanel : public QWidget {
    Q_OBJECT
public:
    explicit DevicePanel(devices::VirtualBackend& backend, QWidget* parent = nullptr);
    ~DevicePanel() override;

    // The view of the board with this serial, or nullptr.
    BoardView* boardView(std::int32_t serial) const;
    // How many refreshes have run: one per burst of changes.
    int refreshCount() const { return m_refreshes; }

private:
    void scheduleRefresh();
    void refresh();

    devices::VirtualBackend& m_backend;
    static constexpr int kColumns = 3;
    QGridLayout* m_boards;
    std::vector<BoardView*> m_views;
    bool m_pending = false;
    int m_refreshes = 0;
};

}  // namespace station
