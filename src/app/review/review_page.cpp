#include "review_page.h"

#include "review_strings.h"
#include "time_axis.h"
#include "time_ruler.h"
#include "trend_strip.h"

#include "app/central_pulsa_bloc.h"
#include "app/central_pulsa_ecg_viewer.h"
#include "app/central_pulsa_strings.h"
#include "app/folder_chooser.h"
#include "app/notification_bar.h"
#include "app/save_flow.h"

#include "core/date_time_utils.h"
#include "core/pulsa_strings.h"
#include "journal/journal_events.h"
#include "reports/ecg_report.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/ecg_record_sheet.h"
#include "ui/key_activation.h"
#include "ui/pan_zoom_view.h"
#include "ui/picture_icon.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"
#include "ui/species_icon.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace pulsa {

namespace {

namespace ev = journal_events;

constexpr int kActionMargin = 16;
constexpr std::int64_t kRowMicros = 10'000'000;

QString clockText(std::int64_t utc, bool seconds)
{
    const CalendarFields f = DateTime(utc, false).fields();
    QString text = QStringLiteral("%1:%2").arg(f.hour, 2, 10, QLatin1Char('0')).arg(f.minute, 2, 10, QLatin1Char('0'));
    if (seconds)
        text += QStringLiteral(":%1").arg(f.second, 2, 10, QLatin1Char('0'));
    return text;
}

QColor eventColor(const std::string& kind)
{
    if (kind == ev::kAlarmRaised)
        return PulsaTheme::color(TimeRuler::kAlarmColor);
    if (kind == ev::kSnoozeStarted || kind == ev::kSnoozeEnded)
        return PulsaTheme::color(TimeRuler::kSnoozeColor);
    if (kind == ev::kRecordingStarted || kind == ev::kRecordingStopped)
        return PulsaTheme::color(TimeRuler::kRecordingColor);
    return QColor(0x61, 0x61, 0x61);
}

// An alarm step: icon and text, the key named in the tooltip.
QToolButton* alarmStepButton(bool forward, const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(parent->style()->standardIcon(forward ? QStyle::SP_MediaSkipForward : QStyle::SP_MediaSkipBackward));
    b->setIconSize(QSize(24, 24));
    b->setText(text);
    b->setToolTip(text + (forward ? QStringLiteral("  ]") : QStringLiteral("  [")));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The next step's arrow stands after its text.
    if (forward)
        b->setLayoutDirection(Qt::RightToLeft);
    b->setAutoRaise(true);
    b->setStyleSheet(PulsaTheme::iconButtonStyleSheet(false));
    activateOnEnter(b);
    return b;
}

// The moment and the events in view, drawn over the paper where they lie in its rows; follows the
// paper's pans and zooms (it is repainted with it).
class PaperMarks : public QWidget {
public:
    struct Mark {
        std::int64_t utc = 0;
        QColor color;
        QString label;
        bool moment = false;
    };

    explicit PaperMarks(PanZoomView* paper) : QWidget(paper), m_paper(paper)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        paper->installEventFilter(this);
        setGeometry(paper->rect());
    }

    void setMarks(std::int64_t fromUtc, std::vector<Mark> marks)
    {
        m_from = fromUtc;
        m_marks = std::move(marks);
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(m_paper->rect());
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        if (m_marks.empty())
            return;
        const EcgRecordSheet& sheet = m_paper->sheet();
        const double cmPerSecond = 2.5;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = PulsaTheme::smallBodyFont();
        font.setPixelSize(11);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        for (const Mark& m : m_marks) {
            const std::int64_t dt = m.utc - m_from;
            if (dt < 0 || dt >= EcgRecordSheet::kRows * kRowMicros)
                continue;
            const int row = int(dt / kRowMicros);
            const double x = double(dt - row * kRowMicros) / 1e6 * cmPerSecond * sheet.pixelPerCm();
            const QRectF rect = sheet.rowRect(row);
            const QPointF top = m_paper->offset() + m_paper->scale() * QPointF(x, rect.top());
            const QPointF bottom = m_paper->offset() + m_paper->scale() * QPointF(x, rect.bottom());
            QPen pen(m.color, m.moment ? 2 : 1.5, m.moment ? Qt::DashLine : Qt::SolidLine);
            p.setPen(pen);
            p.drawLine(top, bottom);
            if (m.label.isEmpty())
                continue;
            const QRectF box(top + QPointF(3, 2), QSizeF(metrics.horizontalAdvance(m.label) + 8, metrics.height() + 2));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 225));
            p.drawRoundedRect(box, 3, 3);
            p.setPen(m.color);
            p.drawText(box, Qt::AlignCenter, m.label);
        }
    }

private:
    PanZoomView* m_paper;
    std::int64_t m_from = 0;
    std::vector<Mark> m_marks;
};

}  // namespace

ReviewPage::ReviewPage(CentralPulsaBloc& bloc, std::shared_ptr<JournalQueries> journal, JournalPatientKey patient,
                       std::optional<std::int64_t> moment, QWidget* parent)
    : FullWindowPage(parent), m_bloc(bloc), m_journal(std::move(journal)), m_patient(std::move(patient)),
      m_chooser(std::make_shared<DialogFolderChooser>())
{
    setObjectName(QStringLiteral("reviewPage"));
    const ReviewStrings& strings = ReviewStrings::of(QLocale());
    m_axis = new TimeAxis(this);
    m_savingStream.add(false);

    QVBoxLayout* column = this->column();
    QWidget* titleBar = this->titleBar();
    QHBoxLayout* title = titleRow();
    backButton()->setObjectName(QStringLiteral("reviewBack"));
    backButton()->setToolTip(strings.back());
    m_species = new SpeciesIcon(std::nullopt, 32, titleBar);
    title->addWidget(m_species);
    m_name = new QLabel(QString::fromStdString(m_patient.patientId), titleBar);
    m_name->setFont(PulsaTheme::largeTitleFont());
    m_name->setStyleSheet(QStringLiteral("color: white;"));
    title->addWidget(m_name);
    m_identity = new QLabel(QString::fromStdString(m_patient.patientId) + QStringLiteral(" · ") +
                                QString::fromStdString(m_patient.serverKey),
                            titleBar);
    m_identity->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 190);"));
    title->addWidget(m_identity, 1);
    auto* pageTitle = new QLabel(strings.review(), titleBar);
    pageTitle->setFont(PulsaTheme::smallTitleFont());
    pageTitle->setStyleSheet(QStringLiteral("color: white;"));
    title->addWidget(pageTitle);

    // The moment's line: HR and RR of its minute, the stretch shown, the alarm steps.
    auto* header = new QWidget(this);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(16, 6, 12, 0);
    line->setSpacing(6);
    QFont value = PulsaTheme::largeTitleFont();
    value.setPixelSize(16);
    auto* heart = new HeartIcon(header);
    heart->setFixedSize(20, 20);
    line->addWidget(heart);
    m_hr = new QLabel(QStringLiteral("--"), header);
    m_hr->setObjectName(QStringLiteral("reviewHr"));
    m_hr->setFont(value);
    line->addWidget(m_hr);
    line->addSpacing(8);
    auto* lungs = new LungsIcon(header);
    lungs->setFixedSize(20, 20);
    line->addWidget(lungs);
    m_rr = new QLabel(QStringLiteral("--"), header);
    m_rr->setObjectName(QStringLiteral("reviewRr"));
    m_rr->setFont(value);
    line->addWidget(m_rr);
    line->addSpacing(6);
    m_minute = new QLabel(header);
    m_minute->setStyleSheet(QStringLiteral("color: #757575;"));
    line->addWidget(m_minute);
    line->addStretch(1);
    m_span = new QLabel(header);
    m_span->setObjectName(QStringLiteral("reviewSpan"));
    m_span->setFont(value);
    line->addWidget(m_span);
    line->addSpacing(8);
    m_previousAlarm = alarmStepButton(false, strings.previousAlarm(), header);
    m_previousAlarm->setObjectName(QStringLiteral("reviewPreviousAlarm"));
    connect(m_previousAlarm, &QToolButton::clicked, this, [this] { stepAlarm(false); });
    line->addWidget(m_previousAlarm);
    m_nextAlarm = alarmStepButton(true, strings.nextAlarm(), header);
    m_nextAlarm->setObjectName(QStringLiteral("reviewNextAlarm"));
    connect(m_nextAlarm, &QToolButton::clicked, this, [this] { stepAlarm(true); });
    line->addWidget(m_nextAlarm);
    column->addWidget(header);

    m_events = new QLabel(this);
    m_events->setObjectName(QStringLiteral("reviewEvents"));
    m_events->setContentsMargins(16, 0, 16, 4);
    m_events->setStyleSheet(QStringLiteral("color: #616161;"));
    m_events->setTextFormat(Qt::PlainText);
    m_events->setMinimumWidth(0);
    m_events->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_events);

    auto sheet =
        std::make_unique<EcgRecordSheet>(CentralPulsaEcgViewer::kPixelPerCm, PulsaStrings::of(QLocale()).secondUnit());
    m_paper = new PanZoomView(std::move(sheet), this);
    m_paper->setObjectName(QStringLiteral("reviewPaper"));
    column->addWidget(m_paper, 1);
    m_paperMarks = new PaperMarks(m_paper);

    m_ruler = new TimeRuler(*m_axis, this);
    m_ruler->setToolTip(strings.timelineHelp());
    m_ruler->setPlaceholder(strings.loading());
    column->addWidget(m_ruler);
    m_trend = new TrendStrip(*m_axis, strings.hrShort(), strings.rrShort(), this);
    m_trend->setToolTip(strings.timelineHelp());
    column->addWidget(m_trend);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("reviewStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255, 255, 255, 230); color: #424242;"
                       " border-radius: 8px; padding: 12px; }"));
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_save = new ButtonWithProgressIndicator(m_savingStream,
                                             PulsaIcons::icon(Glyph::save, PulsaTheme::color(PulsaTheme::kButtonText)),
                                             CentralPulsaStrings::of(QLocale()).save(), nullptr, this);
    m_save->setObjectName(QStringLiteral("reviewSave"));
    activateOnEnter(m_save);

    setTabOrder(backButton(), m_previousAlarm);
    setTabOrder(m_previousAlarm, m_nextAlarm);
    setTabOrder(m_nextAlarm, m_ruler);
    setTabOrder(m_ruler, m_save);

    connect(m_axis, &TimeAxis::picked, this, [this](qint64 utc) { request({MomentRequest::Kind::at, utc}); });
    setStatus(strings.loading());
    if (moment)
        m_axis->setMoment(*moment);
    request(moment ? MomentRequest{MomentRequest::Kind::at, *moment} : MomentRequest{MomentRequest::Kind::newest, 0});
    loadOverview();
}

ReviewPage::~ReviewPage()
{
    m_savingStream.close();
}

std::optional<std::int64_t> ReviewPage::moment() const
{
    return m_axis->moment();
}

void ReviewPage::request(MomentRequest request)
{
    m_wanted = request;
    if (!m_momentInFlight)
        loadNext();
}

void ReviewPage::loadNext()
{
    if (!m_wanted)
        return;
    const MomentRequest request = *m_wanted;
    m_wanted.reset();
    m_momentInFlight = true;
    m_journal->run([key = m_patient, request](JournalReader& reader) { return loadMoment(reader, key, request); })
        .then(
            m_lifetime,
            [this, request](const ReviewMoment& moment) {
                m_momentInFlight = false;
                showMoment(moment, request);
                loadNext();
            },
            [this](const Error& error) {
                m_momentInFlight = false;
                showFailure(error);
                loadNext();
            });
}

void ReviewPage::loadOverview()
{
    m_overviewLoading = true;
    m_journal->run([key = m_patient](JournalReader& reader) { return pulsa::loadOverview(reader, key); })
        .then(
            m_lifetime,
            [this](const ReviewOverview& overview) {
                m_overviewLoading = false;
                showOverview(overview);
            },
            [this](const Error& error) {
                m_overviewLoading = false;
                m_ruler->setPlaceholder(QString());
                showFailure(error);
            });
}

void ReviewPage::showOverview(ReviewOverview overview)
{
    const ReviewStrings& strings = ReviewStrings::of(QLocale());
    setTitle(overview.patient);
    if (!overview.patient) {
        m_ruler->setPlaceholder(strings.journalEmpty());
        setStatus(strings.journalEmpty());
    } else {
        // The span reaches to the end of the last record, so the newest 40 s can be chosen.
        m_axis->setSpan(overview.patient->firstUtc, overview.patient->lastUtc);
        m_ruler->setMarks(overview.marks);
        m_trend->setMedians(overview.medians);
    }
    m_overview = std::move(overview);
}

void ReviewPage::setTitle(const std::optional<JournalPatient>& patient)
{
    if (m_titled || !patient)
        return;
    m_titled = true;
    if (!patient->name.empty())
        m_name->setText(QString::fromStdString(patient->name));
    auto* species = new SpeciesIcon(patient->species, 32, m_species->parentWidget());
    static_cast<QHBoxLayout*>(m_species->parentWidget()->layout())->replaceWidget(m_species, species);
    delete m_species;
    m_species = species;
}

void ReviewPage::showMoment(const ReviewMoment& moment, const MomentRequest& request)
{
    const ReviewStrings& strings = ReviewStrings::of(QLocale());
    if (!moment.momentUtc) {
        // An alarm step that found none; a patient without any record.
        if (request.kind == MomentRequest::Kind::newest)
            setStatus(strings.journalEmpty());
        else
            NotificationBar::show(
                this,
                request.kind == MomentRequest::Kind::nextAlarm ? strings.noLaterAlarm() : strings.noEarlierAlarm(),
                Qt::white);
        return;
    }
    setTitle(moment.window.patient);
    const JournalEcgWindow& window = moment.window;
    // Only a moment that was asked for by its time is already on the ruler; alarm steps and the
    // newest moment are set now.
    if (request.kind != MomentRequest::Kind::at && !m_wanted)
        m_axis->setMoment(*moment.momentUtc);
    m_axis->setShown(std::make_pair(window.fromUtc, window.toUtc));
    m_paper->sheet().setRows(sheetRows(window));

    // A median is never below 0; -1 stands for none.
    auto rate = [](int value, const char* unit) {
        return (value >= 0 ? QString::number(value) : QStringLiteral("--")) + QLatin1Char(' ') + QLatin1String(unit);
    };
    m_hr->setText(rate(moment.minute ? moment.minute->hr.value_or(-1) : -1, "BPM"));
    m_rr->setText(rate(moment.minute ? moment.minute->rr.value_or(-1) : -1, "RPM"));
    m_minute->setText(strings.buildMinuteMedian(clockText(*moment.momentUtc, false)));
    const QString day = QString::fromStdString(DateTimeUtils::toBasicFormat(DateTime(window.fromUtc, false))).left(10);
    m_span->setText(day + QLatin1Char(' ') + clockText(window.fromUtc, true) + QStringLiteral(" – ") +
                    clockText(window.toUtc, true));

    QStringList events;
    std::vector<PaperMarks::Mark> marks;
    const PulsaStrings& shared = PulsaStrings::of(QLocale());
    for (const JournalEvent& e : moment.events) {
        const QString text = strings.buildEvent(e);
        events.append(clockText(e.utcMicros, true) + QLatin1Char(' ') + text);
        QString label = text;
        if (e.kind == ev::kAlarmRaised) {
            QStringList types;
            for (const QJsonValue& t : e.fields.value(QStringLiteral("types")).toArray())
                if (const auto type = alarmTypeFromJournal(t.toString()))
                    types.append(shared.buildAlarmType(*type));
            label = types.join(QLatin1Char(' '));
        }
        marks.push_back({e.utcMicros, eventColor(e.kind), label, false});
    }
    marks.push_back({*moment.momentUtc, PulsaTheme::color(TimeRuler::kCursorColor), QString(), true});
    static_cast<PaperMarks*>(m_paperMarks)->setMarks(window.fromUtc, std::move(marks));
    m_eventsText = events.isEmpty()
                       ? QString()
                       : strings.eventsInView() + QStringLiteral(": ") + events.join(QStringLiteral("  ·  "));
    m_events->setToolTip(events.join(QLatin1Char('\n')));
    elideEvents();

    setStatus(window.samples == 0 ? strings.noEcgHere() : QString());
    if (window.samples > 0)
        m_save->setAction([this] { save(); });
    else
        m_save->setAction(nullptr);
    m_shown = moment;
}

void ReviewPage::showFailure(const Error& error)
{
    qWarning().noquote() << "journal not read:" << QString::fromStdString(error.toString());
    const QString reason = QString::fromStdString(error.message.empty() ? error.toString() : error.message);
    setStatus(ReviewStrings::of(QLocale()).buildJournalUnreadable(reason));
}

void ReviewPage::setStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    placeOverlays();
}

void ReviewPage::goTo(std::int64_t utc)
{
    m_axis->pick(utc);
}

void ReviewPage::step(std::int64_t deltaMicros)
{
    if (const auto current = m_axis->moment())
        goTo(*current + deltaMicros);
}

void ReviewPage::stepAlarm(bool forward)
{
    const std::int64_t from = m_axis->moment().value_or(forward ? std::numeric_limits<std::int64_t>::min()
                                                                : std::numeric_limits<std::int64_t>::max());
    if (!m_overview) {
        // The alarms are not in hand yet: the query thread finds the next one.
        request({forward ? MomentRequest::Kind::nextAlarm : MomentRequest::Kind::previousAlarm, from});
        return;
    }
    const std::vector<std::int64_t>& alarms = m_overview->alarms;
    std::optional<std::int64_t> target;
    if (forward) {
        const auto it = std::upper_bound(alarms.begin(), alarms.end(), from);
        if (it != alarms.end())
            target = *it;
    } else {
        const auto it = std::lower_bound(alarms.begin(), alarms.end(), from);
        if (it != alarms.begin())
            target = *std::prev(it);
    }
    if (target) {
        goTo(*target);
        return;
    }
    const ReviewStrings& strings = ReviewStrings::of(QLocale());
    NotificationBar::show(this, forward ? strings.noLaterAlarm() : strings.noEarlierAlarm(), Qt::white);
}

Future<void> ReviewPage::save()
{
    if (m_saving || !m_shown || m_shown->window.samples == 0)
        co_return;
    QPointer<ReviewPage> self(this);
    m_saving = true;
    m_savingStream.add(true);
    const JournalEcgWindow& window = m_shown->window;
    const EcgRecord record = window.record();
    // Built on the report thread from a copy of what is shown, while the user picks a folder.
    FolderWriter write = pdfWriter(m_bloc,
                                   EcgReport::generate(EcgReportInput::ofJournal(
                                       record, window.rows, window.fromUtc, window.toUtc, PulsaStrings::of(QLocale()))),
                                   EcgReport::fileName(record));
    Future<void> done =
        saveIntoChosenFolder(this, m_chooser, std::move(write), m_processStarter, QStringLiteral("ECG report"));
    co_await done;
    if (!self)
        co_return;
    m_saving = false;
    m_savingStream.add(false);
}

void ReviewPage::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const std::int64_t rowStep = shift ? kLongStep : kRowStep;
    switch (event->key()) {
        case Qt::Key_Left:
            step(-rowStep);
            return;
        case Qt::Key_Right:
            step(rowStep);
            return;
        case Qt::Key_PageUp:
            step(-kPageStep);
            return;
        case Qt::Key_PageDown:
            step(kPageStep);
            return;
        case Qt::Key_Home:
            if (m_axis->hasSpan())
                goTo(m_axis->spanFrom() + kMomentLeadMicros);
            return;
        case Qt::Key_End:
            if (m_axis->hasSpan())
                goTo(m_axis->spanTo() - (kEcgWindowMicros - kMomentLeadMicros));
            return;
        case Qt::Key_BracketLeft:
            stepAlarm(false);
            return;
        case Qt::Key_BracketRight:
            stepAlarm(true);
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            m_axis->zoom(0.5, m_axis->moment().value_or(m_axis->viewFrom()));
            return;
        case Qt::Key_Minus:
            m_axis->zoom(2.0, m_axis->moment().value_or(m_axis->viewFrom()));
            return;
        case Qt::Key_0:
            m_axis->showWholeSpan();
            return;
        case Qt::Key_S:
            if (event->modifiers() & Qt::ControlModifier) {
                save();
                return;
            }
            break;
        default:
            break;
    }
    FullWindowPage::keyPressEvent(event);
}

void ReviewPage::closeEvent(QCloseEvent* event)
{
    m_savingStream.close();
    FullWindowPage::closeEvent(event);
}

void ReviewPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (layout())
        layout()->activate();
    elideEvents();
    placeOverlays();
}

void ReviewPage::elideEvents()
{
    const int room = m_events->width() - m_events->contentsMargins().left() - m_events->contentsMargins().right();
    m_events->setText(m_events->fontMetrics().elidedText(m_eventsText, Qt::ElideRight, std::max(0, room)));
}

void ReviewPage::placeOverlays()
{
    const QRect paper = m_paper->geometry();
    if (m_status->isVisible()) {
        const int w = std::min(paper.width() - 32, 520);
        const int h = m_status->heightForWidth(w);
        m_status->setGeometry(paper.center().x() - w / 2, paper.center().y() - h / 2, w, h);
        m_status->raise();
    }
    const QSize s = m_save->sizeHint();
    m_save->setGeometry(paper.right() - s.width() - kActionMargin, paper.bottom() - s.height() - kActionMargin,
                        s.width(), s.height());
    m_save->raise();
}

}  // namespace pulsa
