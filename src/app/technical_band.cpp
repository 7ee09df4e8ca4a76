#include "technical_band.h"

#include "central_pulsa_strings.h"

#include "ui/key_activation.h"
#include "ui/pulsa_theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace pulsa {

namespace {

constexpr QRgb kOnRed = 0xFFFFFFFF;
constexpr QRgb kOnAmber = 0xDE000000;
constexpr int kIconSpace = 36;
const char* const kConditionId = "conditionId";

QColor fillOf(const TechnicalCondition& c)
{
    return PulsaTheme::color(c.patientsUnwatched() ? TechnicalBand::kRed : TechnicalBand::kAmber);
}

QColor inkOf(const TechnicalCondition& c)
{
    return PulsaTheme::color(c.patientsUnwatched() ? kOnRed : kOnAmber);
}

QFont lineFont()
{
    QFont font = PulsaTheme::smallTitleFont();
    font.setPixelSize(15);
    return font;
}

// One line of text that ends in "…" where it is too long; the whole text is its tooltip.
class ElidedText : public QWidget {
public:
    ElidedText(QString text, QColor ink, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_ink(ink)
    {
        setToolTip(m_text);
        setFont(lineFont());
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(m_ink);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    QColor m_ink;
};

// A rounded bar in the condition's colour with a warning sign, the text, the start and, while the
// condition sounds, its acknowledge button.
class BandLine : public QWidget {
public:
    BandLine(const TechnicalCondition& condition, const CentralPulsaStrings& strings,
             const std::function<void()>& acknowledge, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(fillOf(condition)), m_ink(inkOf(condition))
    {
        setObjectName(QStringLiteral("technicalBandLine"));
        setProperty(kConditionId, QVariant::fromValue<qulonglong>(condition.id));
        setFixedHeight(TechnicalBand::kLineHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kIconSpace, 2, 6, 2);
        row->setSpacing(10);
        m_text = new ElidedText(strings.buildTechnicalCondition(condition), m_ink, this);
        if (condition.detail.size() > 0)
            m_text->setToolTip(m_text->text() + QStringLiteral("\n") + QString::fromStdString(condition.detail));
        row->addWidget(m_text, 1);
        const auto start = condition.start.fields();
        auto* since = new QLabel(
            strings.buildSince(QTime(start.hour, start.minute, start.second).toString(QStringLiteral("HH:mm:ss"))));
        since->setFont(PulsaTheme::smallBodyFont());
        since->setStyleSheet(QStringLiteral("color: %1;").arg(m_ink.name(QColor::HexArgb)));
        row->addWidget(since);
        if (condition.acknowledged) {
            auto* done = new QLabel(strings.acknowledged());
            QFont font = PulsaTheme::smallBodyFont();
            font.setItalic(true);
            done->setFont(font);
            done->setStyleSheet(QStringLiteral("color: %1;").arg(m_ink.name(QColor::HexArgb)));
            row->addWidget(done);
        } else if (condition.patientsUnwatched()) {
            m_acknowledge = new QPushButton(strings.acknowledge());
            m_acknowledge->setObjectName(QStringLiteral("technicalAcknowledge"));
            m_acknowledge->setFocusPolicy(Qt::StrongFocus);
            m_acknowledge->setMinimumHeight(TechnicalBand::kLineHeight - 6);
            m_acknowledge->setAccessibleName(strings.acknowledge() + QStringLiteral(": ") + m_text->text());
            activateOnEnter(m_acknowledge);
            QObject::connect(m_acknowledge, &QPushButton::clicked, m_acknowledge, acknowledge);
            row->addWidget(m_acknowledge);
        }
        setAccessibleName(m_text->text());
    }

    std::uint64_t conditionId() const { return property(kConditionId).toULongLong(); }
    QString text() const { return m_text->text(); }
    QPushButton* acknowledgeButton() const { return m_acknowledge; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // The warning sign: a triangle with an exclamation mark in the line's ink.
        const QRectF box(10, (height() - 20) / 2.0, 20, 20);
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        p.setBrush(m_ink);
        p.drawPath(triangle);
        p.setPen(QPen(m_fill, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(box.center().x(), box.top() + 7), QPointF(box.center().x(), box.bottom() - 6));
        p.drawPoint(QPointF(box.center().x(), box.bottom() - 2.5));
    }

private:
    QColor m_fill;
    QColor m_ink;
    ElidedText* m_text = nullptr;
    QPushButton* m_acknowledge = nullptr;
};

// Most urgent first: unwatched patients before the rest, then what still sounds, then the newest.
bool moreUrgent(const TechnicalCondition& a, const TechnicalCondition& b)
{
    if (a.patientsUnwatched() != b.patientsUnwatched())
        return a.patientsUnwatched();
    if (a.acknowledged != b.acknowledged)
        return !a.acknowledged;
    if (a.start != b.start)
        return a.start > b.start;
    return a.id > b.id;
}

std::vector<TechnicalCondition> sortedByUrgency(std::vector<TechnicalCondition> conditions)
{
    std::stable_sort(conditions.begin(), conditions.end(), moreUrgent);
    return conditions;
}

bool sounds(const TechnicalCondition& c)
{
    return c.patientsUnwatched() && !c.acknowledged;
}

}  // namespace

TechnicalBand::TechnicalBand(TechnicalConditions& conditions, QWidget* parent)
    : QWidget(parent), m_conditions(conditions)
{
    setObjectName(QStringLiteral("technicalBand"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin + 8, kMargin, kMargin + 8, 0);
    column->setSpacing(kSpacing);

    m_linesHost = new QWidget;
    m_linesHost->setAutoFillBackground(false);
    m_linesLayout = new QVBoxLayout(m_linesHost);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(kSpacing);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("technicalBandScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_linesHost);
    column->addWidget(m_scroll, 1);

    m_footer = new QWidget;
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    m_showAll = new QPushButton;
    m_showAll->setObjectName(QStringLiteral("technicalShowAll"));
    m_acknowledgeAll = new QPushButton;
    m_acknowledgeAll->setObjectName(QStringLiteral("technicalAcknowledgeAll"));
    for (QPushButton* b : {m_showAll, m_acknowledgeAll}) {
        b->setFocusPolicy(Qt::StrongFocus);
        activateOnEnter(b);
    }
    footer->addWidget(m_showAll);
    footer->addStretch(1);
    footer->addWidget(m_acknowledgeAll);
    column->addWidget(m_footer);
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        rebuild();
    });
    connect(m_acknowledgeAll, &QPushButton::clicked, this, [this] { m_conditions.acknowledgeAll(); });

    m_subscription = m_conditions.activeStream().listen(
        [this](const std::vector<TechnicalCondition>& active) { onConditions(active); });
    m_all = sortedByUrgency(m_conditions.active());
    rebuild();
}

TechnicalBand::~TechnicalBand() = default;

void TechnicalBand::onConditions(const std::vector<TechnicalCondition>& active)
{
    auto sorted = sortedByUrgency(active);
    if (sorted == m_all)
        return;
    m_all = std::move(sorted);
    rebuild();
}

void TechnicalBand::rebuild()
{
    // The keyboard stays on the line it was on, when that line is still there.
    QWidget* focus = QApplication::focusWidget();
    const bool focusInside = focus && isAncestorOf(focus);
    std::optional<std::uint64_t> focusedLine;
    QWidget* focusedFooterButton = nullptr;
    if (focusInside) {
        if (focus == m_showAll || focus == m_acknowledgeAll)
            focusedFooterButton = focus;
        for (QWidget* w = focus; w && w != this; w = w->parentWidget())
            if (w->property(kConditionId).isValid())
                focusedLine = w->property(kConditionId).toULongLong();
    }

    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    const bool hasMore = static_cast<int>(m_all.size()) > kCollapsedLines;
    if (!hasMore)
        m_expanded = false;
    m_shown.assign(m_all.begin(),
                   m_all.begin() + (m_expanded ? m_all.size() : std::min<std::size_t>(m_all.size(), kCollapsedLines)));

    while (QLayoutItem* item = m_linesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // New buttons join the end of the window's keyboard order: they are put back after the lines'
    // host, so before the band's own buttons, which come before the grid. setTabOrder ignores a
    // widget that takes no focus, so the host takes it for the moment.
    QWidget* previous = m_linesHost;
    m_linesHost->setFocusPolicy(Qt::TabFocus);
    for (const auto& condition : m_shown) {
        const std::uint64_t id = condition.id;
        auto* line = new BandLine(condition, strings, [this, id] { m_conditions.acknowledge(id); });
        m_linesLayout->addWidget(line);
        // Shown now, not on the layout's queued show: the keyboard may move onto it at once.
        line->show();
        if (QPushButton* button = line->acknowledgeButton()) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
    m_linesHost->setFocusPolicy(Qt::NoFocus);
    m_linesLayout->addStretch(1);

    const auto soundingCount = std::count_if(m_all.begin(), m_all.end(), sounds);
    m_showAll->setVisible(hasMore);
    m_showAll->setText(m_expanded ? strings.showFewer()
                                  : strings.buildShowAllTechnicalAlarms(int(m_all.size()) - kCollapsedLines));
    m_acknowledgeAll->setVisible(soundingCount > 1);
    m_acknowledgeAll->setText(strings.acknowledgeAll());
    m_footer->setVisible(hasMore || soundingCount > 1);
    setVisible(!m_all.empty());

    if (focusInside) {
        QWidget* next = nullptr;
        if (focusedLine)
            if (QPushButton* b = acknowledgeButton(*focusedLine))
                next = b;
        if (!next && focusedFooterButton && focusedFooterButton->isVisibleTo(this))
            next = focusedFooterButton;
        if (!next)
            for (const auto& c : m_shown)
                if ((next = acknowledgeButton(c.id)))
                    break;
        if (next)
            next->setFocus(Qt::OtherFocusReason);
        else if (parentWidget())
            parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    emit contentChanged();
}

int TechnicalBand::linesHeight(int count) const
{
    return count <= 0 ? 0 : count * kLineHeight + (count - 1) * kSpacing;
}

int TechnicalBand::footerHeight() const
{
    return m_footer->isVisibleTo(this) ? m_footer->sizeHint().height() + kSpacing : 0;
}

int TechnicalBand::bandHeight(int limit) const
{
    if (m_shown.empty())
        return 0;
    const int fixed = kMargin + footerHeight();
    const int lines = linesHeight(int(m_shown.size()));
    // At least one whole line; the rest scrolls when the page allows less.
    return fixed + std::max(std::min(lines, limit - fixed), linesHeight(1));
}

QList<QWidget*> TechnicalBand::lines() const
{
    QList<QWidget*> result;
    for (int i = 0; i < m_linesLayout->count(); ++i)
        if (QWidget* w = m_linesLayout->itemAt(i)->widget())
            result.append(w);
    return result;
}

QStringList TechnicalBand::lineTexts() const
{
    QStringList texts;
    for (QWidget* w : lines())
        texts.append(static_cast<BandLine*>(w)->text());
    return texts;
}

QPushButton* TechnicalBand::acknowledgeButton(std::uint64_t conditionId) const
{
    for (QWidget* w : lines()) {
        auto* line = static_cast<BandLine*>(w);
        if (line->conditionId() == conditionId)
            return line->acknowledgeButton();
    }
    return nullptr;
}

void TechnicalBand::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        rebuild();
    QWidget::changeEvent(event);
}

}  // namespace pulsa
