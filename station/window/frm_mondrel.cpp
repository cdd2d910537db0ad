#include "frm_mondrel.h"

#include "appkit/latin1.h"
#include "appkit/twips.h"
#include "common/window_places.h"

#include "grid_table_model.h"
#include "station/outputs/test_mode.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QMenu>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <optional>
#include <utility>

namespace station {

namespace {

constexpr double kWindowPoints = 8.25;
constexpr double kDisplayPoints = 8.25;
// A grid row of the window's grids, twips.
constexpr int kGridRowHeight = 240;
constexpr std::string_view kCredit = "Cockpit control station: flight data to lamps, displays and gauges";

using appkit::latin1;

QString caption(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont fontFor(FontKind kind)
{
    QFont f(kind == FontKind::Courier ? QStringLiteral("Courier New") : QStringLiteral("Arial"));
    f.setStyleHint(kind == FontKind::Courier ? QFont::TypeWriter : QFont::SansSerif);
    f.setPointSizeF(kind == FontKind::Courier ? kDisplayPoints : kWindowPoints);
    f.setBold(kind == FontKind::ArialBold);
    return f;
}

// The 128 x 240 picture of the "EPIC (USB)" tab: a card with its connectors and pigeonhole rows.
QPixmap epicPicture()
{
    QPixmap pm(128, 240);
    pm.fill(QColor(0, 96, 48));
    QPainter p(&pm);
    p.setPen(QColor(210, 180, 90));
    p.drawRect(0, 0, 127, 239);
    for (int i = 0; i < 12; ++i) {
        p.fillRect(10, 14 + i * 15, 70, 9, QColor(20, 20, 20));
        p.fillRect(92, 14 + i * 15, 24, 9, QColor(200, 200, 200));
    }
    p.fillRect(40, 206, 48, 24, QColor(160, 160, 170));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 190, 128, 14), Qt::AlignCenter, QStringLiteral("EPIC USB"));
    return pm;
}

// The model's control behind a clickable role; none for controls nothing acts on (the SIOC
// frame's placeholder buttons), which are then left unwired.
std::optional<Control> controlFor(MondrelRole role)
{
    using R = MondrelRole;
    switch (role) {
    case R::NoScreenUpdateCheck: return Control::ChkNoScreenUpdate;
    case R::AllLampsOnCheck: return Control::ChkAllLampsOn;
    case R::UpdateEpicAnywayCheck: return Control::ChkUpdateEpicAnyway;
    case R::OptionTcpIp: return Control::OptTcpIp;
    case R::OptionDcom: return Control::OptDcom;
    case R::OpenEpicButton: return Control::BtnOpenEpic;
    case R::CloseEpicButton: return Control::BtnCloseEpic;
    case R::GearUpButton: return Control::CmdGearUp;
    case R::GearDownButton: return Control::CmdGearDown;
    case R::TimerEnabledCheck: return Control::ChkTimerEnabled;
    default: return std::nullopt;
    }
}

// The check boxes the window shows from the station's flags, and the read-outs it fills.
constexpr std::pair<CheckBox, MondrelRole> kCheckBoxes[] = {
    {CheckBox::NoScreenUpdate, MondrelRole::NoScreenUpdateCheck},
    {CheckBox::AllLampsOn, MondrelRole::AllLampsOnCheck},
    {CheckBox::UpdateEpicAnyway, MondrelRole::UpdateEpicAnywayCheck},
};
constexpr std::pair<int, MondrelRole> kDisplayLabels[] = {{kLabelDed, MondrelRole::DedText},
                                                          {kLabelPfl, MondrelRole::PflText}};
constexpr std::pair<int, MondrelRole> kReadOutLabels[] = {{kLabelGForce, MondrelRole::GForceText},
                                                          {kLabelServo1, MondrelRole::Servo1Text},
                                                          {kLabelServo2, MondrelRole::Servo2Text}};

// A check box whose caption wraps onto a second line when it is wider than the box, as the
// window's long captions ("Update Values Without EPIC Present") need.
class WrappingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        const QString caption = opt.text;
        opt.text.clear();
        p.drawControl(QStyle::CE_CheckBox, opt);
        const QRect text = style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap | Qt::TextShowMnemonic, caption);
    }
};

// The tab control. A page begins below the tab strip and inside the frame, while the layout
// measures a page's controls from the tab control's own corner; pageOrigin() is where a page's
// corner lies in the tab control, as the control's own layout puts it (known before it is shown).
class TabControl : public QTabWidget {
public:
    using QTabWidget::QTabWidget;

    QPoint pageOrigin() const
    {
        QStyleOptionTabWidgetFrame opt;
        initStyleOption(&opt);
        return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &opt, this).topLeft();
    }
};

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label && label->text() != text)
        label->setText(text);
}

}  // namespace

FrmMondrel::FrmMondrel(StationModel& model, QWidget* parent) : QMainWindow(parent), m_model(model)
{
    setObjectName(QStringLiteral("frmMondrel"));
    setFont(fontFor(FontKind::Arial));
    build();
    // The model says so after every pass; the window shows it at screen pace.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRepaintIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &FrmMondrel::refresh);
    connect(&m_model, &StationModel::windowChanged, this, [this] {
        if (!m_refreshTimer.isActive())
            m_refreshTimer.start();
    });
    refresh();
}

FrmMondrel::~FrmMondrel()
{
    // The views go first: their models detach from the grids the model still owns.
    for (QTableView* v : m_gridViews)
        if (v)
            v->setModel(nullptr);
}

int FrmMondrel::px(int twips) const
{
    return appkit::pixelsFromTwips(twips, logicalDpiX());
}

int FrmMondrel::twips(int pixels) const
{
    return appkit::twipsFromPixels(pixels, logicalDpiX());
}

void FrmMondrel::place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(px(left), px(top), px(width), px(height));
}

QWidget* FrmMondrel::control(std::string_view id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void FrmMondrel::build()
{
    auto* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, [this] { m_model.click(Control::MnuExit); });

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    setCentralWidget(central);
    auto* tabs = new TabControl(central);
    m_tabs = tabs;
    m_tabs->setObjectName(QStringLiteral("tabBrisko"));
    place(m_tabs, kTabLeft, kTabTop, kTabWidth, kTabHeight);
    std::map<std::string_view, QWidget*> parents;
    static constexpr std::array<std::string_view, 10> kTabIds{"tab0", "tab1", "tab2", "tab3", "tab4",
                                                               "tab5", "tab6", "tab7", "tab8", "tab9"};
    static_assert(kTabIds.size() == kTabCaptions.size() &&
                  std::tuple_size_v<decltype(WindowState::tabVisible)> == kTabCaptions.size() &&
                  std::tuple_size_v<decltype(WindowState::tabEnabled)> == kTabCaptions.size());
    for (std::size_t i = 0; i < kTabCaptions.size(); ++i) {
        auto* page = new QWidget;
        page->setObjectName(caption(kTabIds[i]));
        m_tabs->addTab(page, caption(kTabCaptions[i]));
        parents[kTabIds[i]] = page;
    }
    // With every tab in, the strip has its height.
    const QPoint pageOrigin = tabs->pageOrigin();
    for (const ControlSpec& spec : kControls) {
        QWidget* parent = parents.at(spec.parent);
        QWidget* w = create(spec, parent);
        w->setObjectName(caption(spec.id));
        if (spec.font != FontKind::Arial)
            w->setFont(fontFor(spec.font));
        place(w, spec.left, spec.top, spec.width, spec.height);
        if (std::find(kTabIds.begin(), kTabIds.end(), spec.parent) != kTabIds.end())
            w->move(w->pos() - pageOrigin);
        m_controls[spec.id] = w;
        if (spec.role != MondrelRole::None)
            m_roles[static_cast<std::size_t>(spec.role)] = w;
        if (spec.kind == ControlKind::Frame)
            parents[spec.id] = w;
        wire(spec, w);
    }

    m_panel1 = new QLabel(caption(kCredit));
    m_panel1->setObjectName(QStringLiteral("sbStatusBar_1"));
    m_panel1->setMinimumWidth(px(kStatusPanel1Min));
    m_panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_panel2 = new QLabel(latin1(m_model.state().window.statusText));
    m_panel2->setObjectName(QStringLiteral("sbStatusBar_2"));
    m_panel2->setMinimumWidth(px(kStatusPanel2Min));
    m_panel2->setAlignment(Qt::AlignCenter);
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("sbStatusBar"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(px(kStatusBarHeight));
    bar->addWidget(m_panel1, 1);
    bar->addWidget(m_panel2, 0);
    setStatusBar(bar);

    // The client area is the design size; the menu and status bar come on top of it.
    resize(px(kClientWidth), px(kClientHeight) + menuBar()->sizeHint().height());

    // A grid on a tab that is not shown costs the window nothing until its tab is shown.
    connect(m_tabs, &QTabWidget::currentChanged, this, &FrmMondrel::showCurrentTabGrids);
    showCurrentTabGrids();
}

void FrmMondrel::showCurrentTabGrids()
{
    const QWidget* page = m_tabs->currentWidget();
    for (std::size_t i = 0; i < kGridCount; ++i)
        if (m_gridViews[i] && m_gridModels[i])
            m_gridModels[i]->setShown(page && page->isAncestorOf(m_gridViews[i]));
}

QWidget* FrmMondrel::create(const ControlSpec& spec, QWidget* parent)
{
    const QString text = caption(spec.caption);
    switch (spec.kind) {
    case ControlKind::Frame: return new QGroupBox(text, parent);
    case ControlKind::Label: {
        auto* l = new QLabel(text, parent);
        l->setWordWrap(true);
        return l;
    }
    case ControlKind::ValueLabel: {
        auto* l = new QLabel(text, parent);
        // Read-outs show the station's text as it is: a DED line that happens to read as markup
        // ("<b>", "&lt;") must not be rendered as such, nor its lines run together.
        l->setTextFormat(Qt::PlainText);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment(spec.font == FontKind::Courier ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignCenter);
        return l;
    }
    case ControlKind::TextBox: return new QLineEdit(parent);
    case ControlKind::Option: return new QRadioButton(text, parent);
    case ControlKind::CheckBox: {
        return new WrappingCheckBox(text, parent);
    }
    case ControlKind::Slider: {
        auto* s = new QSlider(Qt::Horizontal, parent);
        s->setRange(spec.min, spec.max);
        s->setValue(spec.value);
        s->setSingleStep(1);
        s->setPageStep(5);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(spec.max - spec.min >= 100 ? 25 : 10);
        return s;
    }
    case ControlKind::Button: return new QPushButton(text, parent);
    case ControlKind::Picture: {
        auto* l = new QLabel(parent);
        l->setPixmap(epicPicture());
        return l;
    }
    case ControlKind::Grid: {
        auto* view = new QTableView(parent);
        const GridId id = *spec.grid;
        auto& slot = m_gridModels[static_cast<std::size_t>(id)];
        slot = std::make_unique<GridTableModel>(m_model.state().grid(id));
        view->setModel(slot.get());
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::NoSelection);
        view->setFocusPolicy(Qt::NoFocus);
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(px(kGridRowHeight));
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        view->horizontalHeader()->setHighlightSections(false);
        view->horizontalHeader()->setMinimumSectionSize(0);
        view->setWordWrap(false);
        m_gridViews[static_cast<std::size_t>(id)] = view;
        connect(slot.get(), &GridTableModel::shapeFlushed, view, [this, id] { applyColumnWidths(id); });
        if (testTargetName({id, 0}).size()) {
            // Test mode: a row's menu shows that output on its board for a moment.
            view->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(view, &QWidget::customContextMenuRequested, view, [this, view, id](const QPoint& at) {
                const QModelIndex index = view->indexAt(at);
                if (!index.isValid())
                    return;
                const auto row = static_cast<std::size_t>(index.row());
                QMenu menu(view);
                const QString name = QString::fromStdString(testTargetName({id, row}));
                menu.addAction(QStringLiteral("Test %1").arg(name), this, [this, id, row] { m_model.testOutput(id, row); });
                menu.exec(view->viewport()->mapToGlobal(at));
            });
        }
        return view;
    }
    }
    return new QWidget(parent);
}

void FrmMondrel::wire(const ControlSpec& spec, QWidget* widget)
{
    const MondrelRole role = spec.role;
    const std::optional<Control> clickable = controlFor(role);
    if (auto* box = qobject_cast<QCheckBox*>(widget); box && clickable) {
        const Control c = *clickable;
        connect(box, &QCheckBox::clicked, this, [this, c](bool checked) { m_model.click(c, checked); });
    } else if (auto* option = qobject_cast<QRadioButton*>(widget); option && clickable) {
        const Control c = *clickable;
        // The model decides which option is selected; the buttons only report the click.
        option->setAutoExclusive(false);
        connect(option, &QRadioButton::clicked, this, [this, c, option] {
            option->setChecked(false);
            m_model.click(c, true);
            refresh();
        });
    } else if (auto* button = qobject_cast<QPushButton*>(widget); button && clickable) {
        const Control c = *clickable;
        connect(button, &QPushButton::clicked, this, [this, c] { m_model.click(c); });
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        if (role == MondrelRole::BrightnessSlider)
            connect(slider, &QSlider::valueChanged, this, [this](int v) { m_model.setBrightness(v); });
        else if (role == MondrelRole::PollSlider)
            connect(slider, &QSlider::valueChanged, this, [this](int v) { m_model.setPollInterval(v); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (role == MondrelRole::AddressField)
            connect(edit, &QLineEdit::textEdited, this,
                    [this](const QString& t) { m_model.state().window.address = t.toLatin1().toStdString(); });
        else if (role == MondrelRole::PortField)
            connect(edit, &QLineEdit::textEdited, this,
                    [this](const QString& t) { m_model.state().window.port = t.toLatin1().toStdString(); });
    } else if (spec.kind == ControlKind::Grid) {
        applyColumnWidths(*spec.grid);
    }
}

void FrmMondrel::applyColumnWidths(GridId id)
{
    QTableView* view = gridView(id);
    const Grid& grid = m_model.state().grid(id);
    if (!view)
        return;
    for (int c = 0; c < grid.cols(); ++c)
        view->setColumnWidth(c, px(grid.colWidth(c).value_or(kDefaultColumnWidth)));
}

void FrmMondrel::refresh()
{
    const WindowState& w = m_model.state().window;
    if (!w.title.empty() && windowTitle() != latin1(w.title))
        setWindowTitle(latin1(w.title));
    setTextIfChanged(m_panel2, latin1(w.statusText));
    // The latest notice in place of the credit; the whole line in the tooltip, as the panel may cut it.
    const QString notice = w.notice.empty() ? caption(kCredit) : latin1(w.notice);
    setTextIfChanged(m_panel1, notice);
    if (m_panel1->toolTip() != notice)
        m_panel1->setToolTip(notice);
    setTextIfChanged(control<QLabel>(MondrelRole::MessageText), latin1(w.message));
    setTextIfChanged(control<QLabel>(MondrelRole::TimerValueText), latin1(w.timerValue));
    for (auto [i, role] : kDisplayLabels) {
        QString text = latin1(w.labels[static_cast<std::size_t>(i)]);
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        setTextIfChanged(control<QLabel>(role), text);
    }
    for (auto [i, role] : kReadOutLabels) {
        // Until start-up clears them the read-outs keep their design captions.
        if (w.placed || !w.labels[static_cast<std::size_t>(i)].empty())
            setTextIfChanged(control<QLabel>(role), latin1(w.labels[static_cast<std::size_t>(i)]));
    }
    for (auto [which, role] : kCheckBoxes) {
        auto* box = control<QCheckBox>(role);
        if (box && box->isChecked() != w.checked(which))
            box->setChecked(w.checked(which));
    }
    auto* tcp = control<QRadioButton>(MondrelRole::OptionTcpIp);
    auto* dcom = control<QRadioButton>(MondrelRole::OptionDcom);
    if (tcp && dcom) {
        tcp->setChecked(w.connectType == ConnectType::TcpIp);
        dcom->setChecked(w.connectType == ConnectType::Dcom);
        QFont f = tcp->font();
        if (f.bold() != w.tcpCaptionBold) {
            f.setBold(w.tcpCaptionBold);
            tcp->setFont(f);
        }
    }
    for (auto [role, text, enabled] : {std::tuple{MondrelRole::AddressField, &w.address, w.addressEnabled},
                                       std::tuple{MondrelRole::PortField, &w.port, w.portEnabled}}) {
        if (auto* edit = control<QLineEdit>(role)) {
            const QString t = latin1(*text);
            if (edit->text() != t)
                edit->setText(t);
            edit->setEnabled(enabled);
        }
    }
    if (auto* s = control<QSlider>(MondrelRole::BrightnessSlider); s && s->value() != w.brightness) {
        const QSignalBlocker block(s);
        s->setValue(w.brightness);
    }
    if (auto* s = control<QSlider>(MondrelRole::PollSlider); s && s->value() != w.pollInterval) {
        const QSignalBlocker block(s);
        s->setValue(w.pollInterval);
    }
    // Asked only on a change: the tab bar repaints itself whole on every setTabEnabled.
    for (int i = 0; i < m_tabs->count(); ++i) {
        const bool visible = w.tabVisible[static_cast<std::size_t>(i)];
        const bool enabled = w.tabEnabled[static_cast<std::size_t>(i)];
        if (m_tabs->isTabVisible(i) != visible)
            m_tabs->setTabVisible(i, visible);
        if (m_tabs->isTabEnabled(i) != enabled)
            m_tabs->setTabEnabled(i, enabled);
    }
    if (QWidget* sioc = control(MondrelRole::SiocFrame))
        sioc->setEnabled(w.siocEnabled);
    if (w.placed && !m_placed)
        applyPlacement();
}

void FrmMondrel::applyPlacement()
{
    m_placed = true;
    const WindowState& w = m_model.state().window;
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect screenRect = s->geometry();
    const int width = frameGeometry().width();
    const int left = screenRect.width() - width - px(w.rightMarginTwips);
    move(screenRect.x() + left, screenRect.y() + px(placedTopTwips()));
}

int FrmMondrel::placedTopTwips() const
{
    const int top = m_model.state().window.topTwips.value_or(0);
    return m_belowServer ? std::max(top, common::kStationTopBelowServerTwips) : top;
}

void FrmMondrel::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_model.shutDownStation();
}

void FrmMondrel::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    applyResize();
}

void FrmMondrel::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        applyResize();
}

QSize FrmMondrel::outerSizeTwips() const
{
    // At least the title bar and borders the layout was designed with, so the design size keeps
    // its design layout also where the frame is thinner or unknown (no window manager, offscreen).
    const QRect frame = frameGeometry();
    const int menu = twips(menuBar()->height());
    return {std::max(twips(frame.width()), twips(width()) + kUndecoratedWidthTwips),
            std::max(twips(frame.height()), twips(height()) + kUndecoratedHeightTwips - menu)};
}

void FrmMondrel::applyResize()
{
    if (isMinimized() || !m_tabs)
        return;
    QWidget* first = control(kResizedFrames[0]);
    if (!first)
        return;
    const ResizeLayout now{twips(m_tabs->width()), twips(m_tabs->height()), twips(first->height())};
    const QSize outer = outerSizeTwips();
    const ResizeLayout next = formResize(now, outer.width(), outer.height());
    m_tabs->resize(px(next.tabWidth), px(next.tabHeight));
    const int h = next.frameHeight;
    for (MondrelRole role : kResizedFrames)
        if (QWidget* f = control(role))
            f->resize(f->width(), px(h));
    const auto grids = [&](const auto& list, int less) {
        if (h - less < 0)
            return;
        for (GridId g : list)
            if (QTableView* v = gridView(g))
                v->resize(v->width(), px(h - less));
    };
    grids(kGridsAtHMinus300, 300);
    grids(kGridsAtHMinus400, 400);
}

}  // namespace station
