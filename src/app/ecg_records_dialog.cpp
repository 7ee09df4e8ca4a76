#include "ecg_records_dialog.h"

#include "ecg_viewer.h"

#include "core/date_time_utils.h"
#include "core/pulsa_strings.h"
#include "ui/circular_progress_indicator.h"
#include "ui/empty_result.h"
#include "ui/pulsa_theme.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pulsa {

namespace {

constexpr int kCardRadius = 12;

// One record: a rounded card (its content clipped to the shape) holding the start time; a click
// opens the record.
class RecordCard : public QWidget {
public:
    RecordCard(const QString& text, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), m_text(text), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(56);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(text);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 30));
        p.drawRoundedRect(r.translated(0, 1.5), kCardRadius, kCardRadius);
        QPainterPath shape;
        shape.addRoundedRect(r, kCardRadius, kCardRadius);
        p.setClipPath(shape);
        p.fillRect(r, m_pressed ? QColor(0xEE, 0xEE, 0xEE) : QColor(Qt::white));
        p.setPen(PulsaTheme::color(PulsaTheme::kButtonText));
        QFont font = PulsaTheme::smallTitleFont();
        font.setPixelSize(16);
        p.setFont(font);
        p.drawText(r.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        update();
        if (click && m_onClick)
            m_onClick();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Space) && m_onClick)
            m_onClick();
        else
            QWidget::keyPressEvent(event);
    }

private:
    QString m_text;
    std::function<void()> m_onClick;
    bool m_pressed = false;
};

QWidget* centred(QWidget* child)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->addWidget(child, 0, Qt::AlignCenter);
    return holder;
}

QString titleOf(const ClientMonitorUnit& unit)
{
    const auto& patient = unit.patient();
    const QString name = patient ? QString::fromStdString(patient->patientName) : QString();
    return name + QLatin1Char(' ') + PulsaStrings::of(QLocale()).ecgRecords();
}

}  // namespace

EcgRecordsDialog::EcgRecordsDialog(const ClientMonitorUnit& unit, EcgRecordDao& registry,
                                   EcgViewerBuilder viewerBuilder, QWidget* parent)
    : PulsaDialog(new QStackedWidget, titleOf(unit), {}, parent), m_patient(unit.key()), m_registry(registry),
      m_viewerBuilder(std::move(viewerBuilder)), m_box(static_cast<QStackedWidget*>(content()))
{
    setObjectName(QStringLiteral("ecgRecordsDialog"));
    m_box->setFixedSize(kContentWidth, kContentHeight);
    m_box->addWidget(centred(new CircularProgressIndicator));
    m_box->setCurrentIndex(0);

    m_registry.findByPatientIdOrderByKeyDesc(m_patient).then(
        m_lifetime, [this](const std::vector<EcgRecord>& records) { showRecords(records); },
        [this](const Error& error) {
            // A failure is said in the box rather than shown as a query that never ends.
            qWarning().noquote() << "ECG records not loaded:" << QString::fromStdString(error.toString());
            m_loading = false;
            m_failed = true;
            auto* text = new QLabel(QStringLiteral("Could not load the ECG records.\nPlease try again later."));
            text->setObjectName(QStringLiteral("ecgRecordsFailure"));
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            m_box->setCurrentIndex(m_box->addWidget(centred(text)));
        });
}

EcgRecordsDialog::~EcgRecordsDialog() = default;

QString EcgRecordsDialog::state() const
{
    if (m_loading)
        return QStringLiteral("loading");
    if (m_failed)
        return QStringLiteral("failed");
    return m_records.empty() ? QStringLiteral("empty") : QStringLiteral("records");
}

QWidget* EcgRecordsDialog::card(int index) const
{
    return index >= 0 && index < int(m_cards.size()) ? m_cards[index] : nullptr;
}

void EcgRecordsDialog::showRecords(const std::vector<EcgRecord>& records)
{
    m_loading = false;
    // In the order received: the registry already gives the newest first.
    m_records.insert(m_records.end(), records.begin(), records.end());
    if (m_records.empty()) {
        m_box->setCurrentIndex(m_box->addWidget(centred(new EmptyResult)));
        return;
    }
    auto* list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const QString text = QString::fromStdString(DateTimeUtils::toBasicFormatWithoutSeconds(m_records[i].startDate));
        auto* card = new RecordCard(
            text, [this, i] { openRecord(int(i)); }, list);
        card->setObjectName(QStringLiteral("ecgRecordCard"));
        m_cards.push_back(card);
        m_list->addWidget(card);
    }
    m_list->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    // The cards lie on the dialog's own white, not on the page colour of a scroll area.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    m_box->setCurrentIndex(m_box->addWidget(scroll));
}

EcgViewer* EcgRecordsDialog::openRecord(int index)
{
    if (index < 0 || index >= int(m_records.size()))
        return nullptr;
    const EcgRecord& record = m_records[index];
    EcgViewer* page = m_viewerBuilder ? m_viewerBuilder(m_patient, record, m_registry) : nullptr;
    if (!page)
        page = new EcgViewer(m_patient, record, m_registry);
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window) {
        delete page;
        return nullptr;
    }
    // The dialog waits underneath, unchanged, and comes back when the page closes.
    QPointer<EcgRecordsDialog> self(this);
    connect(page, &EcgViewer::closed, this, [self] {
        if (self)
            self->show();
    });
    hide();
    FullWindowPage::showAsPage(page, window);
    return page;
}

}  // namespace pulsa
