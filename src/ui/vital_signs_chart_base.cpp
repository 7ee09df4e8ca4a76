#include "vital_signs_chart_base.h"

#include "key_activation.h"
#include "pulsa_icons.h"
#include "pulsa_theme.h"
#include "screen_utils.h"
#include "time_line_chart.h"
#include "vital_signs_table.h"

#include "core/pulsa_strings.h"

#include <QAction>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace pulsa {

namespace {

const PulsaStrings& strings()
{
    return PulsaStrings::of(QLocale());
}

QString tabStyleSheet()
{
    // A 2-pixel indicator under the selected tab; its label black, the others grey. With the
    // keyboard on the tabs, the current one is ringed.
    return QStringLiteral(
               "QTabWidget::pane { border: none; }"
               "QTabBar { outline: none; }"
               "QTabBar::tab { color: #9E9E9E; background: transparent; padding: 8px 14px;"
               " border: 2px solid transparent; }"
               "QTabBar::tab:selected { color: black; border-bottom-color: %1; }"
               "QTabBar::tab:focus { border-color: %2; }")
        .arg(PulsaTheme::color(PulsaTheme::kPrimary).name(), PulsaTheme::color(PulsaTheme::kFocusRing).name());
}

std::vector<TimeLineChart::Point> pointsOf(const std::vector<VitalSigns>& records, bool heartRate)
{
    std::vector<TimeLineChart::Point> points;
    points.reserve(records.size());
    for (const auto& r : records) {
        // A heart rate of 0 or less is no measurement: the heart-rate chart leaves it out.
        if (heartRate && r.hr <= 0)
            continue;
        points.push_back({r.recordTime.microsSinceEpoch() / 1000, heartRate ? r.hr : r.rr});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.msSinceEpoch < b.msSinceEpoch; });
    return points;
}

}  // namespace

VitalSignsChartBase::VitalSignsChartBase(VitalSignsDao& bloc, QWidget* parent) : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("vitalSignsChartBase"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_refreshAction = new QAction(PulsaIcons::icon(Glyph::refresh, PulsaTheme::color(PulsaTheme::kButtonText)),
                                  strings().refresh(), this);
    m_refreshAction->setShortcuts(QKeySequence::Refresh);
    m_refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_refreshAction, &QAction::triggered, this, &VitalSignsChartBase::reloadCurrent);
    addAction(m_refreshAction);

    // The failure notice stands above both tabs, so it is seen whichever is open.
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("vitalSignsLoadFailed"));
    auto* failureRow = new QHBoxLayout(m_failure);
    failureRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(m_failure);
    icon->setPixmap(
        PulsaIcons::pixmap(Glyph::error, 24, PulsaTheme::color(PulsaTheme::kAlarmRed), devicePixelRatioF()));
    failureRow->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* message = new QLabel(strings().vitalSignsLoadFailed(), m_failure);
    message->setFont(PulsaTheme::smallTitleFont());
    message->setWordWrap(true);
    texts->addWidget(message);
    m_failureDetail = new QLabel(m_failure);
    m_failureDetail->setFont(PulsaTheme::smallBodyFont());
    m_failureDetail->setStyleSheet(QStringLiteral("color: #757575;"));
    m_failureDetail->setWordWrap(true);
    texts->addWidget(m_failureDetail);
    failureRow->addLayout(texts, 1);
    m_retry = new QPushButton(strings().retry(), m_failure);
    connect(m_retry, &QPushButton::clicked, this, &VitalSignsChartBase::reloadCurrent);
    failureRow->addWidget(m_retry);
    m_failure->hide();
    column->addWidget(m_failure);

    column->addWidget(buildCharts(), 1);
    adaptToWindow();
}

VitalSignsChartBase::~VitalSignsChartBase() = default;

QWidget* VitalSignsChartBase::buildCharts()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setStyleSheet(tabStyleSheet());
    m_tabs->tabBar()->setExpanding(true);
    m_tabs->tabBar()->setDrawBase(false);
    m_tabs->addTab(buildTableChart(), strings().tableChart());
    m_tabs->addTab(buildLineChart(), strings().lineChart());
    // The refresh button beside the tabs, centred on their row. It stands on a white corner as
    // tall as the tabs: in document mode the tab widget draws its base line across the corner, and
    // a corner lower than the tabs sits under that line.
    auto* corner = new QWidget(m_tabs);
    corner->setObjectName(QStringLiteral("vitalSignsRefreshCorner"));
    corner->setAutoFillBackground(true);
    QPalette white = corner->palette();
    white.setColor(QPalette::Window, Qt::white);
    corner->setPalette(white);
    auto* cornerRow = new QHBoxLayout(corner);
    cornerRow->setContentsMargins(4, 0, 0, 0);
    m_refreshButton = new QToolButton(corner);
    m_refreshButton->setDefaultAction(m_refreshAction);
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setIconSize(QSize(24, 24));
    m_refreshButton->setStyleSheet(PulsaTheme::iconButtonStyleSheet(false));
    activateOnEnter(m_refreshButton);
    cornerRow->addWidget(m_refreshButton, 0, Qt::AlignCenter);
    corner->setFixedHeight(m_tabs->tabBar()->sizeHint().height());
    m_tabs->setCornerWidget(corner, Qt::TopRightCorner);
    return m_tabs;
}

QWidget* VitalSignsChartBase::buildTableChart()
{
    m_table = new VitalSignsTable;
    connect(m_table, &VitalSignsTable::refreshRequested, this, &VitalSignsChartBase::reloadCurrent);
    return m_table;
}

QWidget* VitalSignsChartBase::buildLineChart()
{
    auto* page = new QWidget;
    m_chartsLayout = new QBoxLayout(QBoxLayout::TopToBottom, page);
    m_chartsLayout->setContentsMargins(0, 0, 0, 0);
    m_hrChart = new TimeLineChart(page);
    m_rrChart = new TimeLineChart(page);
    m_chartsLayout->addWidget(m_hrChart, 1);
    m_chartsLayout->addWidget(m_rrChart, 1);
    return page;
}

void VitalSignsChartBase::setPatient(const Patient& patient)
{
    m_patient = patient;
    const AlarmSetting& a = patient.alarmSetting;
    m_table->tableModel()->setAlarmSetting(a);
    m_hrChart->setLimits(a.hrLow, a.hrHigh);
    m_rrChart->setLimits(a.rrLow, a.rrHigh);
}

Future<void> VitalSignsChartBase::refresh(const PatientKey& patient)
{
    const std::uint64_t generation = ++m_generation;
    m_loaded = patient;
    m_records.clear();
    showRecords();
    setLoadState(LoadState::loading);

    Promise<void> done;
    Future<std::vector<VitalSigns>> load = m_bloc.getAllOrderByKeyDesc(patient);
    QPointer<VitalSignsChartBase> self(this);
    load.then(
        [self, generation, done](const std::vector<VitalSigns>& records) mutable {
            if (self && generation == self->m_generation) {
                self->m_records.insert(self->m_records.end(), records.begin(), records.end());
                self->showRecords();
                self->setLoadState(LoadState::loaded);
            }
            done.resolve();
        },
        [self, generation, done](const Error& error) mutable {
            if (self && generation == self->m_generation)
                self->setLoadState(LoadState::failed, QString::fromStdString(error.toString()));
            done.reject(error);
        });
    return done.future();
}

void VitalSignsChartBase::reloadCurrent()
{
    if (!m_loaded)
        return;
    // The failure shows in the views; the caller of a pull has nothing more to do with it.
    refresh(*m_loaded).then([] {}, [](const Error&) {});
}

void VitalSignsChartBase::showRecords()
{
    m_table->tableModel()->setRecords(m_records);
    const PulsaStrings& s = strings();
    m_hrChart->setSeries(s.heartRate(), QColor::fromRgba(VitalSignsColors::hrColor), pointsOf(m_records, true));
    m_rrChart->setSeries(s.respiratoryRate(), QColor::fromRgba(VitalSignsColors::rrColor), pointsOf(m_records, false));
    emit vitalSignsChanged();
}

void VitalSignsChartBase::setLoadState(LoadState state, const QString& error)
{
    m_loadState = state;
    m_table->setRefreshing(state == LoadState::loading);
    m_table->setShowsEmpty(state == LoadState::loaded);
    m_failureDetail->setText(error);
    m_failure->setVisible(state == LoadState::failed);
}

void VitalSignsChartBase::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize VitalSignsChartBase::sizeHint() const
{
    const QSize own = QWidget::sizeHint();
    return {m_preferredWidth.value_or(own.width()), own.height()};
}

bool VitalSignsChartBase::chartsStacked() const
{
    return m_chartsLayout->direction() == QBoxLayout::TopToBottom;
}

void VitalSignsChartBase::adaptToWindow()
{
    m_chartsLayout->setDirection(isTallScreen(this) ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_table->tableModel()->setWideScreen(isWideScreen(this));
}

void VitalSignsChartBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    adaptToWindow();
}

}  // namespace pulsa
