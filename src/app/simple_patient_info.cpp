#include "simple_patient_info.h"

#include "ui/pulsa_theme.h"
#include "ui/species_icon.h"

#include <QLinearGradient>
#include <QPainter>

namespace pulsa {

SimplePatientInfo::SimplePatientInfo(std::optional<Patient> patient, QWidget* parent) : QWidget(parent)
{
    setFont(PulsaTheme::smallTitleFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPatient(std::move(patient));
}

SimplePatientInfo::SimplePatientInfo(ReplayStream<Patient>& patient, QWidget* parent)
    : SimplePatientInfo(patient.value(), parent)
{
    m_subscription = patient.listen([this](const Patient& p) { setPatient(p); });
}

void SimplePatientInfo::setPatient(std::optional<Patient> patient)
{
    const std::optional<Species> oldSpecies = m_patient ? m_patient->species : std::nullopt;
    const bool hadPatient = m_patient.has_value();
    m_patient = std::move(patient);
    if (!m_patient) {
        delete m_icon;
        m_icon = nullptr;
    } else if (!hadPatient || !m_icon || oldSpecies != m_patient->species) {
        // A new species gets a new picture rather than a repainted one.
        delete m_icon;
        m_icon = new SpeciesIcon(m_patient->species, kIconSize, this);
        m_icon->move(0, (height() - kIconSize) / 2);
        m_icon->show();
    }
    updateGeometry();
    update();
}

QSize SimplePatientInfo::sizeHint() const
{
    if (!m_patient)
        return {0, 0};
    const int nameWidth = fontMetrics().horizontalAdvance(QString::fromStdString(m_patient->patientName));
    return {kIconSize + kGap + nameWidth, std::max(kIconSize, fontMetrics().height())};
}

QSize SimplePatientInfo::minimumSizeHint() const
{
    if (!m_patient)
        return {0, 0};
    return {kIconSize, sizeHint().height()};
}

QRect SimplePatientInfo::nameRect() const
{
    return QRect(kIconSize + kGap, 0, std::max(0, width() - kIconSize - kGap), height());
}

bool SimplePatientInfo::isNameFaded() const
{
    if (!m_patient)
        return false;
    return fontMetrics().horizontalAdvance(QString::fromStdString(m_patient->patientName)) > nameRect().width();
}

void SimplePatientInfo::resizeEvent(QResizeEvent*)
{
    if (m_icon)
        m_icon->move(0, (height() - kIconSize) / 2);
}

void SimplePatientInfo::paintEvent(QPaintEvent*)
{
    if (!m_patient)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect box = nameRect();
    const QColor color = PulsaTheme::color(PulsaTheme::kButtonText);
    if (isNameFaded()) {
        QLinearGradient fade(box.right() - kFadeWidth, 0, box.right(), 0);
        fade.setColorAt(0, color);
        fade.setColorAt(1, Qt::transparent);
        p.setPen(QPen(QBrush(fade), 1));
    } else {
        p.setPen(color);
    }
    p.setClipRect(box);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::fromStdString(m_patient->patientName));
}

}  // namespace pulsa
