#include "ecg_viewer.h"

#include "core/date_time_utils.h"
#include "core/ecg_rows.h"
#include "core/os_kind.h"
#include "core/pulsa_strings.h"
#include "reports/ecg_report.h"
#include "reports/pdf_file_path.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/circular_progress_indicator.h"
#include "ui/device_ext_info.h"
#include "ui/ecg_record_sheet.h"
#include "ui/pan_zoom_view.h"
#include "ui/picture_icon.h"
#include "ui/pulsa_theme.h"
#include "ui/species_icon.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace pulsa {

std::optional<double> EcgViewer::s_pixelPerCm;

namespace {

constexpr int kActionMargin = 16;

// One line of text that fades out at its right end instead of being cut when it is too long.
class FadingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QFontMetricsF metrics(font());
        const QRectF box = contentsRect();
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        if (metrics.horizontalAdvance(text()) <= box.width()) {
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text());
            return;
        }
        // Drawn into a layer whose last part is faded by an alpha gradient.
        QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(devicePixelRatioF());
        layer.fill(Qt::transparent);
        QPainter lp(&layer);
        lp.setFont(font());
        lp.setPen(palette().color(QPalette::WindowText));
        lp.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        const double fade = std::min(box.width() / 3, 48.0);
        QLinearGradient gradient(box.right() - fade, 0, box.right(), 0);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::transparent);
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(QRectF(box.right() - fade, 0, fade, height()), gradient);
        lp.end();
        p.drawImage(QPointF(0, 0), layer);
    }
};

QFont mediumTitleFont()
{
    QFont font = PulsaTheme::largeTitleFont();
    font.setPixelSize(16);
    return font;
}

}  // namespace

EcgViewer::EcgViewer(PatientKey patient, EcgRecord record, EcgRecordDao& registry, QWidget* parent)
    : FullWindowPage(parent), m_patient(std::move(patient)), m_record(std::move(record)), m_registry(registry)
{
    setObjectName(QStringLiteral("ecgViewer"));
    titleBar()->setObjectName(QStringLiteral("ecgViewerTitleBar"));
    backButton()->setObjectName(QStringLiteral("ecgViewerBack"));
    QWidget* bar = titleBar();
    QHBoxLayout* row = titleRow();
    const std::optional<Species> species = m_record.patient ? m_record.patient->species : std::nullopt;
    row->addWidget(new SpeciesIcon(species, 32, bar));
    m_name = new FadingLabel(QString::fromStdString(m_record.patient ? m_record.patient->patientName : ""), bar);
    m_name->setFont(PulsaTheme::largeTitleFont());
    // Titles on the primary colour are white.
    m_name->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(m_name, 1);
    m_startTime = new QLabel(QString::fromStdString(DateTimeUtils::toBasicFormat(m_record.startDate)), bar);
    m_startTime->setFont(mediumTitleFont());
    m_startTime->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(m_startTime);

    // The busy stream tells each new listener the current value at once (true while loading).
    m_busyStream.add(false);
    loadData();
}

EcgViewer::~EcgViewer()
{
    m_busyStream.close();
}

void EcgViewer::loadData()
{
    m_loading = true;
    m_busyStream.add(true);
    m_registry.findEcgSamplesByEcgRecordKey(m_patient, m_record.key)
        .then(
            m_lifetime,
            [this](const std::vector<EcgSample>& samples) {
                m_loading = false;
                m_busyStream.add(m_sharing);
                m_rows = groupEcgRows(samples);
                if (m_paper)
                    m_paper->sheet().setRows(m_rows);
                if (m_progress)
                    m_progress->hide();
            },
            [this](const Error& error) { onError(error); });
}

void EcgViewer::onError(const Error& error)
{
    qWarning().noquote() << "ECG samples not loaded:" << QString::fromStdString(error.toString());
}

QWidget* EcgViewer::buildActionButton()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("document-send"), style()->standardIcon(QStyle::SP_FileIcon));
    return new ButtonWithProgressIndicator(
        m_busyStream, icon, PulsaStrings::of(QLocale()).share(), [this] { share(); }, this);
}

void EcgViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    initPixelPerCm();
    ensureBody();
}

void EcgViewer::initPixelPerCm()
{
    if (s_pixelPerCm || m_screenQueryRunning)
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSizeF media = screen->size();
    m_screenQueryRunning = true;
    // Without an answer the page shows no body; the next show asks again.
    DeviceExtInfo::screenSizeInches().then(
        m_lifetime,
        [this, media](double inches) {
            m_screenQueryRunning = false;
            if (auto p = pixelPerCmFromScreen(media, inches); p && !s_pixelPerCm)
                s_pixelPerCm = *p;
            ensureBody();
        },
        [this](const Error&) { m_screenQueryRunning = false; });
}

void EcgViewer::ensureBody()
{
    if (m_paper || !s_pixelPerCm)
        return;
    const PulsaStrings& strings = PulsaStrings::of(QLocale());
    auto* header = new QWidget(this);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(16, 12, 16, 8);
    line->setSpacing(8);
    auto* heart = new HeartIcon(header);
    heart->setFixedSize(24, 24);
    line->addWidget(heart);
    m_averageHr = new QLabel(strings.buildAverageHr(m_record.averageHr), header);
    m_averageHr->setFont(mediumTitleFont());
    line->addWidget(m_averageHr);
    line->addStretch(1);
    column()->addWidget(header);

    auto sheet = std::make_unique<EcgRecordSheet>(*s_pixelPerCm, strings.secondUnit());
    sheet->setRows(m_rows);
    m_paper = new PanZoomView(std::move(sheet), this);
    m_paper->setObjectName(QStringLiteral("ecgPaper"));
    column()->addWidget(m_paper, 1);

    m_progress = new CircularProgressIndicator(this);
    m_progress->setVisible(m_loading);
    m_actionButton = buildActionButton();
    m_actionButton->setObjectName(QStringLiteral("ecgViewerAction"));
    placeOverlays();
}

void EcgViewer::placeOverlays()
{
    if (m_progress) {
        const QSize s = m_progress->sizeHint();
        const QRect body = m_paper ? m_paper->geometry() : rect();
        m_progress->setGeometry(QRect(body.center() - QPoint(s.width() / 2, s.height() / 2), s));
        m_progress->raise();
    }
    if (m_actionButton) {
        const QSize s = m_actionButton->sizeHint();
        m_actionButton->setGeometry(width() - s.width() - kActionMargin, height() - s.height() - kActionMargin,
                                    s.width(), s.height());
        m_actionButton->raise();
    }
}

void EcgViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout places the paper first; the overlays follow it.
    column()->activate();
    placeOverlays();
}

void EcgViewer::closeEvent(QCloseEvent* event)
{
    m_busyStream.close();
    FullWindowPage::closeEvent(event);
}

Future<PdfDocument> EcgViewer::generatePdf()
{
    return EcgReport::generate(EcgReportInput::of(m_record, m_rows, PulsaStrings::of(QLocale())));
}

Future<void> EcgViewer::share()
{
    if (m_sharing)
        co_return;
    m_sharing = true;
    m_busyStream.add(true);
    try {
        if (!m_sharedFilePath) {
            auto generated = generatePdf().boundTo(m_lifetime);
            const PdfDocument document = co_await generated;
            // Always directly in the temporary folder, whatever the patient's name holds.
            auto written = savePdf(document, EcgReport::fileName(m_record), QDir::tempPath()).boundTo(m_lifetime);
            m_sharedFilePath = co_await written;
        }
        // The desktop's opener for the file, one argument, no shell.
        if (!m_processStarter(folderOpenCommand(currentOsKind()), {*m_sharedFilePath}))
            qWarning().noquote() << "cannot hand" << *m_sharedFilePath << "to the desktop";
    } catch (const PulsaException& e) {
        qWarning().noquote() << "ECG report not shared:" << QString::fromStdString(e.error().toString());
    }
    m_sharing = false;
    m_busyStream.add(m_loading);
}

}  // namespace pulsa
