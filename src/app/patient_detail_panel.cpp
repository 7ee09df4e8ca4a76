#include "patient_detail_panel.h"

#include "central_pulsa_bloc.h"
#include "simple_patient_info.h"

#include "ui/pulsa_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pulsa {

namespace {

// A white card with rounded corners (radius 24) and a soft shadow.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 1, -2, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(r.translated(0, 2), PulsaTheme::kCardRadius, PulsaTheme::kCardRadius);
        p.setBrush(PulsaTheme::color(PulsaTheme::kCard));
        p.drawRoundedRect(r, PulsaTheme::kCardRadius, PulsaTheme::kCardRadius);
    }
};

}  // namespace

PatientDetailPanel::PatientDetailPanel(CentralPulsaBloc& bloc, QWidget* parent) : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("patientDetailPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 16, 16);
    m_card = new Card(this);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(m_card, 0, Qt::AlignTop);
    layout->addStretch(1);
}

PatientDetailPanel::~PatientDetailPanel() = default;

void PatientDetailPanel::setUnit(std::shared_ptr<ClientMonitorUnit> unit)
{
    if (unit == m_unit)
        return;
    delete m_info;
    m_info = nullptr;
    m_unit = std::move(unit);
    if (m_unit) {
        m_info = new SimplePatientInfo(m_unit->patientStream(), m_card);
        m_card->layout()->addWidget(m_info);
    }
}

void PatientDetailPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), PulsaTheme::color(PulsaTheme::kBackground));
    p.setPen(QColor(0, 0, 0, 60));
    p.drawLine(0, 0, 0, height());
}

void PatientDetailPanel::mousePressEvent(QMouseEvent* event)
{
    // The panel takes its own presses: a press inside it does not clear the selection.
    event->accept();
}

}  // namespace pulsa
