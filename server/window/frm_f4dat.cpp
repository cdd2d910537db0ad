#include "frm_f4dat.h"

#include "appkit/latin1.h"
#include "appkit/twips.h"
#include "server/core/messages.h"
#include "server/model/server_model.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <qdrawutil.h>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVersionNumber>

namespace server {

namespace {

QFont fontOf(F4DatFont font)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    const bool window = font == F4DatFont::Window || font == F4DatFont::WindowBold;
    f.setPointSizeF(window ? kF4DatWindowPoints : kF4DatControlPoints);
    f.setBold(font == F4DatFont::WindowBold || font == F4DatFont::ControlBold);
    return f;
}

// The status label: its text carries the status colour (from the Text role), while its box keeps
// the window-text colour of every other bordered label. Styles draw a plain box in the label's
// foreground colour, so the box is drawn again over it.
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        if (frameShape() != QFrame::Box) return;
        QPainter p(this);
        qDrawPlainRect(&p, frameRect(), palette().color(QPalette::WindowText), lineWidth());
    }
};

using appkit::latin1;

QString caption()
{
    const QVersionNumber v = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    return QString::fromStdString(programCaption(kFileDescription, v.majorVersion(), v.minorVersion(), v.microVersion()));
}

}  // namespace

frmF4Dat::frmF4Dat(ServerModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_model(model)
{
    setObjectName(QStringLiteral("frmF4Dat"));
    setFont(fontOf(F4DatFont::Window));
    setWindowTitle(caption());
    for (const F4DatControlSpec& spec : kF4DatControls) {
        QWidget* w = create(spec, spec.parent ? control<QWidget>(*spec.parent) : this);
        w->setObjectName(latin1(spec.name));
        w->setFont(fontOf(spec.font));
        place(w, spec.left, spec.top, spec.width, spec.height);
        m_controls[std::size_t(spec.role)] = w;
    }

    // What the model gives.
    auto* slider = control<QSlider>(F4DatRole::IntervalSlider);
    slider->setRange(ServerModel::kMinInterval, ServerModel::kMaxInterval);
    slider->setValue(model.interval());
    control<QLabel>(F4DatRole::IntervalText)->setText(QString::number(model.interval()));
    auto* models = control<QComboBox>(F4DatRole::MemoryModelList);
    models->setEditable(false);
    for (const fd::MemoryModelInfo& m : fd::memoryModels()) models->addItem(latin1(m.displayText));
    models->setCurrentIndex(static_cast<int>(model.memoryModel()));
    models->installEventFilter(this);
    control<QCheckBox>(F4DatRole::TransmitCheck)->setChecked(model.transmit());
    control<QLabel>(F4DatRole::HostNameText)->setText(model.hostName());
    control<QLabel>(F4DatRole::HostAddressText)->setText(model.hostAddress());
    control<QLineEdit>(F4DatRole::PortField)->setText(model.portText());

    // Start-up's layout: the debug list is hidden for good and its frame shrunk around the rest.
    control<QWidget>(F4DatRole::TcpFrame)->setFixedHeight(px(kTcpFrameHeight));
    control<QWidget>(F4DatRole::DebugList)->hide();
    setFixedSize(px(kDesignWidth - kNonClientWidth), px(kDesignHeight - kNonClientHeight));
    showStatus(model.isActive());

    connect(slider, &QSlider::valueChanged, &model, &ServerModel::setInterval);
    connect(&model, &ServerModel::intervalChanged, this, [this, slider](int ms) {
        control<QLabel>(F4DatRole::IntervalText)->setText(QString::number(ms));
        if (slider->value() != ms) slider->setValue(ms);
    });
    connect(&model, &ServerModel::statusChanged, this, &frmF4Dat::showStatus);
    connect(&model, &ServerModel::memoryModelChanged, this,
            [models](fd::MemoryModel m) { models->setCurrentIndex(static_cast<int>(m)); });
    connect(control<QCheckBox>(F4DatRole::TransmitCheck), &QCheckBox::clicked, &model, &ServerModel::setTransmit);
    connect(control<QLineEdit>(F4DatRole::PortField), &QLineEdit::textChanged, &model, &ServerModel::setPortText);
    connect(&model, &ServerModel::hostChanged, this, [this](const QString& name, const QString& address) {
        control<QLabel>(F4DatRole::HostNameText)->setText(name);
        control<QLabel>(F4DatRole::HostAddressText)->setText(address);
    });
    connect(&model, &ServerModel::connectionCountChanged, this,
            [this](int n) { control<QLabel>(F4DatRole::ConnectionCountText)->setText(QString::number(n)); });
    connect(control<QPushButton>(F4DatRole::TerminateButton), &QPushButton::clicked, this, &QWidget::close);
}

QWidget* frmF4Dat::create(const F4DatControlSpec& spec, QWidget* parent)
{
    const QString text = latin1(spec.caption);
    const auto labelled = [&](QLabel* l, bool boxed) {
        l->setAlignment(spec.align == F4DatAlign::Right    ? Qt::AlignRight | Qt::AlignVCenter
                        : spec.align == F4DatAlign::Centre ? Qt::Alignment(Qt::AlignCenter)
                                                           : l->alignment());
        if (boxed) l->setFrameStyle(QFrame::Box | QFrame::Plain);
        return l;
    };
    switch (spec.kind) {
    case F4DatKind::Frame: return new QGroupBox(text, parent);
    case F4DatKind::Label: return labelled(new QLabel(text, parent), false);
    case F4DatKind::BoxedLabel: return labelled(new QLabel(text, parent), true);
    case F4DatKind::StatusLabel: {
        QLabel* l = labelled(new StatusLabel(text, parent), true);
        l->setForegroundRole(QPalette::Text);
        return l;
    }
    case F4DatKind::Slider: return new QSlider(Qt::Horizontal, parent);
    case F4DatKind::ComboBox: return new QComboBox(parent);
    case F4DatKind::CheckBox: return new QCheckBox(text, parent);
    case F4DatKind::LineEdit: {
        auto* e = new QLineEdit(text, parent);
        if (spec.align == F4DatAlign::Centre) e->setAlignment(Qt::AlignCenter);
        return e;
    }
    case F4DatKind::List: return new QListWidget(parent);
    case F4DatKind::Button: return new QPushButton(text, parent);
    }
    return new QWidget(parent);
}

int frmF4Dat::px(int twips) const
{
    return appkit::pixelsFromTwips(twips, logicalDpiX());
}

void frmF4Dat::placeOnScreen(bool belowStation)
{
    const QScreen* s = screen();
    const int screenWidth = s ? s->geometry().width() : 0;
    move(screenWidth - px(kDesignWidth) - px(kRightGap), px(belowStation ? common::kServerTopBelowStationTwips : kTop));
}

void frmF4Dat::showMqttStatus(const QString& text)
{
    if (!m_mqttStatus) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("lblMqtt"));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The free space between the memory model frame and the terminate button.
        place(l, 7125, 1050, 2475, 1125);
        l->show();
        m_mqttStatus = l;
    }
    static_cast<QLabel*>(m_mqttStatus)->setText(text);
}

void frmF4Dat::place(QWidget* w, int l, int t, int width, int height)
{
    w->setGeometry(px(l), px(t), px(width), px(height));
}

void frmF4Dat::showStatus(bool active)
{
    auto* l = control<QLabel>(F4DatRole::StatusText);
    l->setText(latin1(active ? kStatusActive : kStatusInactive));
    QPalette p = l->palette();
    p.setColor(l->foregroundRole(), active ? QColor(0, 255, 0) : QColor(255, 0, 0));
    l->setPalette(p);
    QFont f = l->font();
    f.setBold(active);
    l->setFont(f);
}

bool frmF4Dat::eventFilter(QObject* watched, QEvent* event)
{
    // The choice counts once the focus moves to another control, not while the list's own popup
    // is open or another program's window is activated.
    auto* models = control<QComboBox>(F4DatRole::MemoryModelList);
    if (watched == models && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_model.selectModelText(models->currentText());
    }
    return QWidget::eventFilter(watched, event);
}

void frmF4Dat::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_model.shutdown(0);
}

}  // namespace server
