#include "patient_detail.h"

#include "central_pulsa_strings.h"
#include "folder_chooser.h"
#include "notification_bar.h"
#include "save_complete_snackbar.h"
#include "save_flow.h"
#include "simple_patient_info.h"

#include "app/review/review_icons.h"
#include "app/review/review_strings.h"

#include "core/pulsa_strings.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/divider.h"
#include "ui/ecg_record_icon.h"
#include "ui/key_activation.h"
#include "ui/pulsa_dialog.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"
#include "ui/vital_signs_chart_base.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pulsa {

namespace {

constexpr QRgb kAmber = 0xFFFFC107;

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

PatientDetail::PatientDetail(VitalSignsDao& dao, VitalSignsBloc& reports, QWidget* parent)
    : QWidget(parent), m_reports(reports), m_chooser(std::make_shared<DialogFolderChooser>())
{
    setObjectName(QStringLiteral("patientDetail"));
    const PulsaStrings& strings = PulsaStrings::of(QLocale());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 16, 16);
    m_card = new Card(this);
    layout->addWidget(m_card);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 16, 24, 16);
    auto* header = new QHBoxLayout;
    m_info = new SimplePatientInfo(std::nullopt, m_card);
    header->addWidget(m_info, 1);
    m_ecgRecords = new QToolButton(m_card);
    m_ecgRecords->setObjectName(QStringLiteral("ecgRecordsButton"));
    m_ecgRecords->setIcon(EcgRecordIcon::icon(PulsaTheme::color(PulsaTheme::kButtonText)));
    m_ecgRecords->setIconSize(QSize(24, 24));
    m_ecgRecords->setAutoRaise(true);
    m_ecgRecords->setToolTip(strings.ecgRecords());
    m_ecgRecords->setEnabled(false);
    m_ecgRecords->setStyleSheet(PulsaTheme::iconButtonStyleSheet(false));
    activateOnEnter(m_ecgRecords);
    connect(m_ecgRecords, &QToolButton::clicked, this, [this] { openEcgRecords(); });
    header->addWidget(m_ecgRecords);
    const ReviewStrings& reviewStrings = ReviewStrings::of(QLocale());
    m_review = new QToolButton(m_card);
    m_review->setObjectName(QStringLiteral("reviewButton"));
    m_review->setIcon(ReviewIcons::history(PulsaTheme::color(PulsaTheme::kButtonText)));
    m_review->setIconSize(QSize(24, 24));
    m_review->setText(reviewStrings.review());
    m_review->setToolTip(reviewStrings.review());
    m_review->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_review->setAutoRaise(true);
    m_review->setStyleSheet(PulsaTheme::iconButtonStyleSheet(false));
    m_review->hide();
    activateOnEnter(m_review);
    connect(m_review, &QToolButton::clicked, this, [this] {
        if (m_patient && m_openReview)
            m_openReview({m_serverKey, m_patient->patientId});
    });
    header->insertWidget(header->indexOf(m_ecgRecords), m_review);
    QWidget::setTabOrder(m_review, m_ecgRecords);
    m_close = new QToolButton(m_card);
    m_close->setObjectName(QStringLiteral("closeDetail"));
    m_close->setIcon(PulsaIcons::icon(Glyph::close, PulsaTheme::color(PulsaTheme::kButtonText)));
    m_close->setIconSize(QSize(24, 24));
    m_close->setAutoRaise(true);
    m_close->setToolTip(CentralPulsaStrings::of(QLocale()).closeDetail());
    m_close->setStyleSheet(PulsaTheme::iconButtonStyleSheet(false));
    activateOnEnter(m_close);
    connect(m_close, &QToolButton::clicked, this, &PatientDetail::closeRequested);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, false, m_card));

    m_charts = new VitalSignsChartBase(dao, m_card);
    m_charts->setPreferredWidth(kViewsWidth);
    column->addWidget(m_charts, 1, Qt::AlignHCenter);
    connect(m_charts, &VitalSignsChartBase::vitalSignsChanged, this, &PatientDetail::updateSaveAction);

    column->addWidget(new Divider(Qt::Horizontal, false, m_card));
    m_save = new ButtonWithProgressIndicator(m_savingStream,
                                             PulsaIcons::icon(Glyph::save, PulsaTheme::color(PulsaTheme::kButtonText)),
                                             CentralPulsaStrings::of(QLocale()).save(), nullptr, m_card);
    m_save->setObjectName(QStringLiteral("saveVitalSigns"));
    activateOnEnter(m_save);
    column->addWidget(m_save, 0, Qt::AlignRight);

    m_card->hide();
}

PatientDetail::~PatientDetail()
{
    m_savingStream.close();
}

void PatientDetail::setFolderChooser(std::shared_ptr<FolderChooser> chooser)
{
    m_chooser = std::move(chooser);
}

void PatientDetail::setPatient(const std::string& serverKey, const std::optional<Patient>& patient)
{
    if (!patient)
        return;
    const PatientKey key{serverKey, patient->patientId};
    m_patient = patient;
    m_serverKey = serverKey;
    m_info->setPatient(patient);
    m_charts->setPatient(*patient);
    followUnit(key);
    m_card->show();
    // The failure, if any, shows in the views.
    m_charts->refresh(key).then([] {}, [](const Error&) {});
}

void PatientDetail::followUnit(const PatientKey& patient)
{
    // The cached unit only: looking the patient up never creates a unit or changes its data.
    auto unit = ClientMonitorUnit::fromPatientId(patient);
    if (unit == m_unit)
        return;
    m_unitSubscriptions.cancel();
    m_unit = std::move(unit);
    onEcgConnectStatus(m_unit ? m_unit->ecgConnectStatusStream().value() : std::nullopt);
    if (!m_unit)
        return;
    m_unitSubscriptions.add(
        m_unit->ecgConnectStatusStream().listen([this](const ConnectStatus& s) { onEcgConnectStatus(s); }));
    // Changed patient data (a new name, new alarm limits) shows at once, without a reload.
    m_unitSubscriptions.add(m_unit->patientStream().listen([this](const Patient& p) {
        if (!m_patient || p.patientId != m_patient->patientId)
            return;
        m_patient = p;
        m_info->setPatient(p);
        m_charts->setPatient(p);
    }));
}

void PatientDetail::onEcgConnectStatus(std::optional<ConnectStatus> status)
{
    m_ecgRecords->setEnabled(status == ConnectStatus::connected);
}

void PatientDetail::setReviewOpener(std::function<void(const PatientKey&)> open)
{
    m_openReview = std::move(open);
    m_review->setVisible(bool(m_openReview));
}

void PatientDetail::setEcgRecordAccess(EcgRecordDao* registry, EcgViewerBuilder viewerBuilder)
{
    m_ecgRegistry = registry;
    m_viewerBuilder = std::move(viewerBuilder);
}

PulsaDialog* PatientDetail::openEcgRecords()
{
    // A server that keeps no recordings (or an older one that cannot list them) gets the notice.
    if (!m_unit || !m_unit->canRecordEcg() || !m_ecgRegistry)
        return showNotSupported();
    auto* dialog = new EcgRecordsDialog(*m_unit, *m_ecgRegistry, m_viewerBuilder, this);
    // No buttons: a press outside the dialog, or the escape key, closes it.
    dialog->setWindowFlag(Qt::Popup);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

PulsaDialog* PatientDetail::showNotSupported()
{
    const CentralPulsaStrings& strings = CentralPulsaStrings::of(QLocale());
    auto* body = new QLabel(strings.updatePulsaToLatestVersion());
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    QFont medium = PulsaTheme::smallTitleFont();
    medium.setPixelSize(16);
    body->setFont(medium);
    auto* dialog = new PulsaDialog(body, strings.notSupported(), {}, this);
    dialog->setObjectName(QStringLiteral("notSupportedNotice"));
    dialog->setTitleIcon(PulsaIcons::pixmap(Glyph::error, 24, QColor::fromRgba(kAmber), devicePixelRatioF()));
    // No buttons: a press outside the notice closes it.
    dialog->setWindowFlag(Qt::Popup);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void PatientDetail::updateSaveAction()
{
    if (!m_charts->hasVitalSigns())
        m_save->setAction(nullptr);
    else
        m_save->setAction([this] { save(); });
}

Future<void> PatientDetail::save()
{
    if (m_saving || !m_patient)
        co_return;
    QPointer<PatientDetail> self(this);
    m_saving = true;
    m_savingStream.add(true);
    VitalSignsBloc& reports = m_reports;
    auto write = [&reports, patient = *m_patient, records = m_charts->vitalSignsList()](const QString& folder) mutable {
        return reports.saveVitalSignsPdf(patient, std::move(records), folder);
    };
    Future<void> saved =
        saveIntoChosenFolder(this, m_chooser, std::move(write), m_processStarter, QStringLiteral("vital-signs report"));
    co_await saved;
    if (!self)
        co_return;
    m_saving = false;
    m_savingStream.add(false);
}

void PatientDetail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), PulsaTheme::color(PulsaTheme::kBackground));
    p.setPen(QColor(0, 0, 0, 60));
    p.drawLine(0, 0, 0, height());
}

void PatientDetail::mousePressEvent(QMouseEvent* event)
{
    // The panel takes its own presses: a press inside it does not clear the selection.
    event->accept();
}

}  // namespace pulsa
