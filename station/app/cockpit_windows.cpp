#include "station/app/cockpit_windows.h"

#include "appkit/instance_lock.h"
#include "common/window_places.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace station {

std::unique_ptr<FrmMondrel> makeStationWindow(StationModel& model)
{
    auto window = std::make_unique<FrmMondrel>(model);
    // tarvex's window already at the top right: this one goes below it, not over it.
    window->setBelowServer(appkit::lockHolderRunning(appkit::userRuntimeDirectory(), common::kServerLockName));
    return window;
}

std::unique_ptr<DevicePanel> showPanelBeside(FrmMondrel& window, devices::VirtualBackend& boards)
{
    auto panel = std::make_unique<DevicePanel>(boards);
    panel->setWindowTitle(QStringLiteral("Virtual devices"));
    const QRect room = window.screen()->availableGeometry();
    QSize want = panel->sizeHint();
    if (auto* scroll = panel->findChild<QScrollArea*>(); scroll && scroll->widget())
        want = scroll->widget()->sizeHint() + QSize(40, 40);
    panel->resize(std::clamp(want.width(), 400, std::max(400, room.width() - window.frameGeometry().width())),
                  std::clamp(want.height(), window.frameGeometry().height(), room.height()));
    panel->show();
    const QRect frame = window.frameGeometry();
    panel->move(std::max(0, frame.left() - panel->frameGeometry().width()), frame.top());
    return panel;
}

QPixmap cockpitPicture(QWidget* window, QWidget* panel)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* screen = window->screen()) {
            QRect box = window->frameGeometry();
            if (panel) box |= panel->frameGeometry();
            box.setTop(screen->geometry().top());
            box.setRight(screen->geometry().right());
            const QPixmap shot = screen->grabWindow(0, box.x(), box.y(), box.width(), box.height());
            if (!shot.isNull()) return shot;
        }
    }
    const QPixmap w = window->grab();
    if (!panel)
        return w;
    const QPixmap p = panel->grab();
    QPixmap both(p.width() + w.width(), std::max(p.height(), w.height()));
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, p);
    painter.drawPixmap(p.width(), 0, w);
    return both;
}

}  // namespace station
