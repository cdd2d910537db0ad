#include "frm_f4dat.h"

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
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVersionNumber>

namespace server {

namespace {

QFont arial(double points, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

constexpr double kWindowPoints = 8.25;
constexpr double kControlPoints = 9.75;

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

QString fromView(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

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
    setFont(arial(kWindowPoints));
    setWindowTitle(caption());
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment centre = Qt::AlignCenter;

    auto frame = [&](int index, const char* text, int l, int t, int w, int h) {
        auto* f = new QGroupBox(QString::fromLatin1(text), this);
        f->setObjectName(QStringLiteral("fraF4Dat_%1").arg(index));
        f->setFont(arial(kWindowPoints, true));
        place(f, l, t, w, h);
        fraF4Dat[static_cast<std::size_t>(index)] = f;
        return f;
    };

    QGroupBox* status = frame(0, "Program Status", 60, 105, 6945, 870);
    label(0, status, QStringLiteral("Falcon Active"), true, centre, 90, 315, 1770, 390);
    label(1, status, QStringLiteral("F4 Timer (ms):"), false, right, 1980, 405, 1845, 270);
    sldF4Dat = new QSlider(Qt::Horizontal, status);
    sldF4Dat->setObjectName(QStringLiteral("sldF4Dat_0"));
    sldF4Dat->setRange(ServerModel::kMinInterval, ServerModel::kMaxInterval);
    sldF4Dat->setValue(model.interval());
    place(sldF4Dat, 3840, 420, 1890, 270);
    label(3, status, QString::number(model.interval()), true, centre, 5865, 360, 690, 330);

    QGroupBox* memory = frame(1, "Memory Model", 7125, 105, 2475, 870);
    cboF4Dat = new QComboBox(memory);
    cboF4Dat->setObjectName(QStringLiteral("cboF4Dat_0"));
    cboF4Dat->setEditable(false);
    cboF4Dat->setFont(arial(kControlPoints));
    for (const fd::MemoryModelInfo& m : fd::memoryModels()) cboF4Dat->addItem(fromView(m.displayText));
    cboF4Dat->setCurrentIndex(static_cast<int>(model.memoryModel()));
    place(cboF4Dat, 135, 360, 2220, 360);
    cboF4Dat->installEventFilter(this);

    QGroupBox* tcp = frame(2, "TCP/IP Info", 60, 990, 6945, 3645);
    chkF4Dat = new QCheckBox(QStringLiteral("Transmit TCP/IP"), tcp);
    chkF4Dat->setObjectName(QStringLiteral("chkF4Dat_0"));
    chkF4Dat->setFont(arial(kControlPoints));
    chkF4Dat->setChecked(model.transmit());
    place(chkF4Dat, 1005, 210, 1755, 285);
    label(5, tcp, QStringLiteral("Host ID:"), false, right, 135, 660, 810, 270);
    label(7, tcp, model.hostName(), true, centre, 1005, 630, 1545, 345);
    label(6, tcp, QStringLiteral("Host IP:"), false, right, 150, 1065, 795, 270);
    label(8, tcp, model.hostAddress(), true, centre, 1005, 1035, 1545, 345);
    label(9, tcp, QStringLiteral("Port:"), false, right, 150, 1440, 795, 270);
    fldPort = new QLineEdit(model.portText(), tcp);
    fldPort->setObjectName(QStringLiteral("fldPort"));
    fldPort->setAlignment(Qt::AlignCenter);
    fldPort->setFont(arial(kControlPoints));
    place(fldPort, 1005, 1455, 1545, 360);
    label(11, tcp, QStringLiteral("Connections:"), false, right, 3585, 660, 1230, 270);
    // Blank until the count is first set.
    label(10, tcp, QString(), true, centre, 4875, 630, 1545, 345);
    lstTCPIPDebug = new QListWidget(tcp);
    lstTCPIPDebug->setObjectName(QStringLiteral("lstTCPIPDebug"));
    lstTCPIPDebug->setFont(arial(kControlPoints));
    place(lstTCPIPDebug, 105, 1995, 6690, 1530);

    cmdF4Dat = new QPushButton(QStringLiteral("&Terminate Tarvex Server"), this);
    cmdF4Dat->setObjectName(QStringLiteral("cmdF4Dat_0"));
    cmdF4Dat->setFont(arial(kControlPoints, true));
    place(cmdF4Dat, 7155, 2250, 2370, 600);

    // Start-up's layout: the debug list is hidden for good and its frame shrunk around the rest.
    tcp->setFixedHeight(px(kTcpFrameHeight));
    lstTCPIPDebug->hide();
    setFixedSize(px(kDesignWidth - kNonClientWidth), px(kDesignHeight - kNonClientHeight));
    showStatus(model.isActive());

    connect(sldF4Dat, &QSlider::valueChanged, &model, &ServerModel::setInterval);
    connect(&model, &ServerModel::intervalChanged, this, [this](int ms) {
        lblF4Dat[3]->setText(QString::number(ms));
        if (sldF4Dat->value() != ms) sldF4Dat->setValue(ms);
    });
    connect(&model, &ServerModel::statusChanged, this, &frmF4Dat::showStatus);
    connect(&model, &ServerModel::memoryModelChanged, this,
            [this](fd::MemoryModel m) { cboF4Dat->setCurrentIndex(static_cast<int>(m)); });
    connect(chkF4Dat, &QCheckBox::clicked, &model, &ServerModel::setTransmit);
    connect(fldPort, &QLineEdit::textChanged, &model, &ServerModel::setPortText);
    connect(&model, &ServerModel::hostChanged, this, [this](const QString& name, const QString& address) {
        lblF4Dat[7]->setText(name);
        lblF4Dat[8]->setText(address);
    });
    connect(&model, &ServerModel::connectionCountChanged, this,
            [this](int n) { lblF4Dat[10]->setText(QString::number(n)); });
    connect(cmdF4Dat, &QPushButton::clicked, this, &QWidget::close);
}

int frmF4Dat::px(int twips) const
{
    return (twips * logicalDpiX() + kTwipsPerInch / 2) / kTwipsPerInch;
}

void frmF4Dat::placeOnScreen()
{
    const QScreen* s = screen();
    const int screenWidth = s ? s->geometry().width() : 0;
    move(screenWidth - px(kDesignWidth) - px(kRightGap), px(kTop));
}

void frmF4Dat::place(QWidget* w, int l, int t, int width, int height)
{
    w->setGeometry(px(l), px(t), px(width), px(height));
}

QLabel* frmF4Dat::label(int index, QWidget* parent, const QString& text, bool bordered,
                        Qt::Alignment align, int l, int t, int w, int h)
{
    QLabel* lbl = nullptr;
    if (index == 0) {
        lbl = new StatusLabel(text, parent);
        lbl->setForegroundRole(QPalette::Text);
    } else {
        lbl = new QLabel(text, parent);
    }
    lbl->setObjectName(QStringLiteral("lblF4Dat_%1").arg(index));
    lbl->setFont(arial(kControlPoints));
    lbl->setAlignment(align);
    if (bordered) lbl->setFrameStyle(QFrame::Box | QFrame::Plain);
    place(lbl, l, t, w, h);
    lblF4Dat[static_cast<std::size_t>(index)] = lbl;
    return lbl;
}

void frmF4Dat::showStatus(bool active)
{
    QLabel* l = lblF4Dat[0];
    l->setText(fromView(active ? kStatusActive : kStatusInactive));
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
    if (watched == cboF4Dat && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_model.selectModelText(cboF4Dat->currentText());
    }
    return QWidget::eventFilter(watched, event);
}

void frmF4Dat::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_model.shutdown(0);
}

void MessageBoxSink::showMessage(std::string_view title, std::string_view text)
{
    QString body = fromView(text);
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, fromView(title), body, QMessageBox::Ok, m_parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace server
