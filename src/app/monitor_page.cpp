#include "monitor_page.h"

#include "central_pulsa_ecg_viewer.h"

#include "central_pulsa_bloc.h"
#include "monitor_grid_view.h"
#include "patient_detail.h"
#include "technical_band.h"

#include "app/review/review_launcher.h"

#include "ui/monitor_unit_item.h"
#include "ui/pulsa_curves.h"
#include "ui/pulsa_pictures.h"
#include "ui/pulsa_theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

namespace pulsa {

namespace {
const QString kLogo = QStringLiteral("lumetra_logo_white");

qreal easeCurve(qreal t)
{
    return PulsaCurves::ease(t);
}
}  // namespace

MonitorPage::MonitorPage(CentralPulsaBloc& bloc, QWidget* parent) : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("monitorPage"));
    // Made first, so its buttons come first in the keyboard's order.
    m_band = new TechnicalBand(bloc.technicalConditions(), this);
    connect(m_band, &TechnicalBand::contentChanged, this, &MonitorPage::layoutChildren);
    m_grid = new MonitorGridView(bloc, this);
    m_panel = new PatientDetail(bloc, bloc, this);
    m_panel->setEcgRecordAccess(
        &bloc, [&bloc](const PatientKey& patient, const EcgRecord& record, EcgRecordDao& registry) -> EcgViewer* {
            return new CentralPulsaEcgViewer(bloc, patient, record, registry);
        });
    m_review = std::make_unique<ReviewLauncher>(bloc);
    m_panel->setReviewOpener([this](const PatientKey& patient) {
        m_review->openPatient(window(), {patient.serverKey, patient.patientId});
    });
    connect(m_grid, &MonitorGridView::alarmHistoryRequested, this, [this] { m_review->openAlarmHistory(window()); });
    m_panel->hide();
    connect(m_panel, &PatientDetail::closeRequested, this, &MonitorPage::closePanel);
    // A press on the background takes the keyboard too, so Escape reaches the page.
    setFocusPolicy(Qt::ClickFocus);
    m_animation = new QPropertyAnimation(this, "openness", this);
    m_animation->setDuration(kSlideMs);
    QEasingCurve curve;
    curve.setCustomType(&easeCurve);
    m_animation->setEasingCurve(curve);
    connect(&m_bloc, &CentralPulsaBloc::changed, this, &MonitorPage::onBlocChanged);
    onBlocChanged();
}

MonitorPage::~MonitorPage() = default;

int MonitorPage::panelWidth() const
{
    return int(std::round(kGolden * height()));
}

void MonitorPage::setOpenness(qreal value)
{
    m_openness = value;
    layoutChildren();
}

void MonitorPage::onBlocChanged()
{
    const auto& selected = m_bloc.selectedMonitorUnit();
    const bool open = selected && selected->patient().has_value();
    // Every update that carries a patient reloads its history, as the panel shows it.
    if (open)
        m_panel->setPatient(selected->serverName(), selected->patient());
    animateTo(open ? 1.0 : 0.0);
}

void MonitorPage::animateTo(qreal target)
{
    if (target == m_target)
        return;
    m_target = target;
    m_animation->stop();
    m_animation->setStartValue(m_openness);
    m_animation->setEndValue(target);
    // Reversing midway takes the remaining share of the time.
    m_animation->setDuration(std::max(1, int(std::round(kSlideMs * std::abs(target - m_openness)))));
    if (!isVisible()) {
        setOpenness(target);
        return;
    }
    m_animation->start();
}

void MonitorPage::layoutChildren()
{
    const int panelW = panelWidth();
    const int visible = int(std::round(m_openness * panelW));
    const int band = m_band->bandHeight(height() / 2);
    m_band->setGeometry(0, 0, width(), band);
    m_grid->setGeometry(0, band, width() - visible, height() - band);
    m_panel->setGeometry(width() - visible, band, panelW, height() - band);
    m_panel->setVisible(visible > 0);
}

QRectF MonitorPage::logoRect() const
{
    // The largest box of aspect 0.618 (width to height) centred on the page.
    qreal h = height();
    qreal w = h * kGolden;
    if (w > width()) {
        w = width();
        h = w / kGolden;
    }
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void MonitorPage::paintEvent(QPaintEvent*)
{
    const QColor background = PulsaTheme::color(PulsaTheme::kBackground);
    const QRect logo = logoRect().toAlignedRect();
    const qreal dpr = devicePixelRatioF();
    if (m_backdrop.deviceIndependentSize().toSize() != logo.size() || m_backdrop.devicePixelRatio() != dpr) {
        // Opaque, so drawing it is a copy rather than a blend.
        m_backdrop = QPixmap(logo.size() * dpr);
        m_backdrop.setDevicePixelRatio(dpr);
        m_backdrop.fill(background);
        QPainter b(&m_backdrop);
        b.setRenderHint(QPainter::SmoothPixmapTransform);
        PulsaPictures::paint(b, kLogo, QRectF(QPointF(0, 0), logoRect().size()));
    }
    QPainter p(this);
    p.fillRect(rect(), background);
    p.drawPixmap(logo.topLeft(), m_backdrop);
}

void MonitorPage::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

void MonitorPage::mousePressEvent(QMouseEvent* event)
{
    // Only presses no tile or button took arrive here.
    m_bloc.select(nullptr);
    event->accept();
}

void MonitorPage::keyPressEvent(QKeyEvent* event)
{
    // Keys nothing inside took arrive here; dialogs and menus close on Escape themselves.
    if (event->key() == Qt::Key_Escape && m_bloc.selectedMonitorUnit()) {
        closePanel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MonitorPage::closePanel()
{
    const auto selected = m_bloc.selectedMonitorUnit();
    QWidget* focus = QApplication::focusWidget();
    const bool keyboardInPanel = focus && m_panel->isAncestorOf(focus);
    m_bloc.select(nullptr);
    if (!keyboardInPanel || !selected)
        return;
    if (MonitorUnitItem* tile = m_grid->tileOf(*selected))
        tile->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

}  // namespace pulsa
