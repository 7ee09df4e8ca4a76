#include "service_info_dialog.h"

#include "central_pulsa_strings.h"
#include "confirm_dialog.h"

#include "ui/key_activation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace pulsa {

namespace {

// The value of a port typed with the accepted syntax (see parsePort), held at ±2^40 when larger;
// none when the syntax is wrong.
std::optional<qint64> portValue(const QString& text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return std::nullopt;
    constexpr qint64 kCap = qint64(1) << 40;
    qint64 value = 0;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        int digit = 0;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = std::min(kCap, value * base + digit);
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<int> parsePort(const QString& text)
{
    const auto value = portValue(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

TypedServer tryConnect(const QString& host, const QString& port)
{
    TypedServer typed;
    const QString h = host.trimmed();
    if (h.isEmpty())
        typed.host = AddressProblem::hostEmpty;
    const auto value = portValue(port);
    if (port.trimmed().isEmpty())
        typed.port = AddressProblem::portEmpty;
    else if (!value)
        typed.port = AddressProblem::portNotANumber;
    else if (*value < 1 || *value > 65535)
        typed.port = AddressProblem::portOutOfRange;
    if (typed.host == AddressProblem::none && typed.port == AddressProblem::none) {
        PulsaServiceInfo info{{}, h.toStdString(), int(*value)};
        info.name = info.key();
        typed.info = std::move(info);
    }
    return typed;
}

namespace {
// Rows of the remembered list shown before it scrolls.
constexpr int kVisibleServers = 4;
}  // namespace

ServiceInfoDialog::ServiceInfoDialog(QWidget* parent, RememberedServers remembered)
    : QDialog(parent), m_remembered(std::move(remembered))
{
    setObjectName(QStringLiteral("serviceInfoDialog"));
    setWindowTitle(QString());
    if (parent) {
        // Lives inside the parent's window as an overlay, so the barrier can dim the page and take
        // the presses outside the card without a compositor.
        setWindowFlags(Qt::Widget);
        parent->installEventFilter(this);
    }

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("serviceInfoCard"));
    m_card->setAttribute(Qt::WA_StyledBackground, true);
    m_card->setStyleSheet(
        QStringLiteral("#serviceInfoCard { background: white; border-radius: %1px; }"
                       "#serviceInfoCard QLabel { color: rgba(0, 0, 0, 153); }"
                       "#serviceInfoCard QLineEdit { border: none; border-bottom: 1px solid "
                       "rgba(0, 0, 0, 97); padding: 4px 0; font-size: 16px; background: white;"
                       " color: rgba(0, 0, 0, 222); }"
                       "#serviceInfoCard QLineEdit:focus { border-bottom: 2px solid #2A4B7C; }"
                       "#serviceInfoCard QLabel#hostMessage, #serviceInfoCard QLabel#portMessage"
                       " { color: #D32F2F; font-size: 12px; }"
                       "#serviceInfoCard QLabel#serverKey { color: rgba(0, 0, 0, 222); }"
                       "#serviceInfoCard QLabel#serverSummary { font-size: 12px; }"
                       "#serviceInfoCard QPushButton#forget { background: transparent; color: #D32F2F;"
                       " border: none; padding: 6px 12px; }"
                       "#serviceInfoCard QPushButton#forget:hover, #serviceInfoCard "
                       "QPushButton#forget:focus { background: rgba(0, 0, 0, 20); }"
                       "#rememberedRows { background: white; }")
            .arg(24));
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(4);

    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    const auto message = [this](const char* name) {
        auto* label = new QLabel(m_card);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        label->hide();
        return label;
    };
    auto* hostLabel = new QLabel(strings.host(), m_card);
    m_host = new QLineEdit(m_card);
    m_host->setObjectName(QStringLiteral("host"));
    hostLabel->setBuddy(m_host);
    m_hostMessage = message("hostMessage");
    auto* portLabel = new QLabel(strings.port(), m_card);
    m_port = new QLineEdit(m_card);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    portLabel->setBuddy(m_port);
    m_portMessage = message("portMessage");
    m_cancel = new QPushButton(strings.cancel(), m_card);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    m_ok = new QPushButton(strings.ok(), m_card);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setAutoDefault(false);

    layout->addWidget(hostLabel);
    layout->addWidget(m_host);
    layout->addWidget(m_hostMessage);
    layout->addSpacing(16);
    layout->addWidget(portLabel);
    layout->addWidget(m_port);
    layout->addWidget(m_portMessage);

    m_rememberedBox = new QWidget(m_card);
    m_rememberedBox->setObjectName(QStringLiteral("rememberedServers"));
    auto* boxLayout = new QVBoxLayout(m_rememberedBox);
    boxLayout->setContentsMargins(0, 24, 0, 0);
    boxLayout->setSpacing(4);
    boxLayout->addWidget(new QLabel(strings.rememberedServers(), m_rememberedBox));
    m_rememberedScroll = new QScrollArea(m_rememberedBox);
    m_rememberedScroll->setFrameShape(QFrame::NoFrame);
    m_rememberedScroll->setWidgetResizable(true);
    m_rememberedScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rememberedRows = new QWidget;
    m_rememberedRows->setObjectName(QStringLiteral("rememberedRows"));
    new QVBoxLayout(m_rememberedRows);
    m_rememberedRows->layout()->setContentsMargins(0, 0, 0, 0);
    m_rememberedRows->layout()->setSpacing(0);
    m_rememberedScroll->setWidget(m_rememberedRows);
    boxLayout->addWidget(m_rememberedScroll);
    layout->addWidget(m_rememberedBox);
    layout->addSpacing(24);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    m_card->setFixedWidth(360);
    rebuildRemembered();
    m_card->adjustSize();
    if (!parent)
        resize(m_card->width() + 48, m_card->height() + 48);

    connect(m_ok, &QPushButton::clicked, this, &ServiceInfoDialog::runTryConnect);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_host, &QLineEdit::returnPressed, this, &ServiceInfoDialog::runTryConnect);
    connect(m_port, &QLineEdit::returnPressed, this, &ServiceInfoDialog::runTryConnect);
    // A field being corrected no longer shows what was wrong with it.
    connect(m_host, &QLineEdit::textEdited, this, [this] { showProblem(m_hostMessage, AddressProblem::none); });
    connect(m_port, &QLineEdit::textEdited, this, [this] { showProblem(m_portMessage, AddressProblem::none); });
    m_host->setFocus();
}

void ServiceInfoDialog::coverParent()
{
    if (parentWidget() && !isWindow())
        setGeometry(parentWidget()->rect());
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void ServiceInfoDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    coverParent();
    raise();
    m_host->setFocus();
}

bool ServiceInfoDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        coverParent();
    return QDialog::eventFilter(watched, event);
}

void ServiceInfoDialog::paintEvent(QPaintEvent*)
{
    // The barrier: the page dimmed behind the card.
    QPainter p(this);
    p.fillRect(rect(), isWindow() ? QColor(0x2F, 0x34, 0x41) : QColor(0, 0, 0, 138));
}

void ServiceInfoDialog::mousePressEvent(QMouseEvent* event)
{
    if (!m_card->geometry().contains(event->position().toPoint()))
        reject();
    event->accept();
}

bool ServiceInfoDialog::focusNextPrevChild(bool next)
{
    // Keep Tab inside the dialog, in the order shown: host, port, each forget button, cancel, OK.
    QList<QWidget*> chain = {m_host, m_port};
    for (QPushButton* forget : m_forgetButtons)
        chain.append(forget);
    chain << m_cancel << m_ok;
    qsizetype i = chain.indexOf(focusWidget());
    i = i < 0 ? 0 : (i + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ServiceInfoDialog::runTryConnect()
{
    const TypedServer typed = tryConnect(m_host->text(), m_port->text());
    if (typed.info) {
        m_result = typed.info;
        accept();
        return;
    }
    showProblem(m_hostMessage, typed.host);
    showProblem(m_portMessage, typed.port);
    QLineEdit* wrong = typed.host != AddressProblem::none ? m_host : m_port;
    wrong->setFocus();
    wrong->selectAll();
}

void ServiceInfoDialog::showProblem(QLabel* message, AddressProblem problem)
{
    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    QString text;
    switch (problem) {
        case AddressProblem::none:
            break;
        case AddressProblem::hostEmpty:
            text = strings.hostRequired();
            break;
        case AddressProblem::portEmpty:
            text = strings.portRequired();
            break;
        case AddressProblem::portNotANumber:
            text = strings.portNotANumber();
            break;
        case AddressProblem::portOutOfRange:
            text = strings.portOutOfRange();
            break;
    }
    message->setText(text);
    message->setVisible(!text.isEmpty());
    m_card->adjustSize();
    coverParent();
}

void ServiceInfoDialog::rebuildRemembered()
{
    const std::vector<RememberedServerEntry> entries =
        m_remembered.list ? m_remembered.list() : std::vector<RememberedServerEntry>();
    m_forgetButtons.clear();
    for (QWidget* row : m_rememberedRows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete row;
    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    int rowHeight = 0;
    for (const RememberedServerEntry& entry : entries) {
        auto* row = new QWidget(m_rememberedRows);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* key = new QLabel(QString::fromStdString(entry.key), row);
        key->setObjectName(QStringLiteral("serverKey"));
        key->setTextFormat(Qt::PlainText);
        auto* summary = new QLabel(strings.buildServerSummary(entry.connected, int(entry.patientNames.size())), row);
        summary->setObjectName(QStringLiteral("serverSummary"));
        text->addWidget(key);
        text->addWidget(summary);
        rowLayout->addLayout(text, 1);
        auto* forget = new QPushButton(strings.forget(), row);
        forget->setObjectName(QStringLiteral("forget"));
        forget->setProperty("server", QString::fromStdString(entry.key));
        forget->setAccessibleName(strings.forget() + QLatin1Char(' ') + QString::fromStdString(entry.key));
        forget->setAutoDefault(false);
        forget->setCursor(Qt::PointingHandCursor);
        activateOnEnter(forget);
        connect(forget, &QPushButton::clicked, this, [this, server = entry.key] { askForget(server); });
        rowLayout->addWidget(forget);
        m_rememberedRows->layout()->addWidget(row);
        m_forgetButtons.append(forget);
        rowHeight = std::max(rowHeight, row->sizeHint().height());
    }
    m_rememberedScroll->setFixedHeight(rowHeight * std::min(int(entries.size()), kVisibleServers));
    m_rememberedBox->setVisible(!entries.empty());
    // The layouts take the new rows now, so the card shrinks at once after a forget.
    m_rememberedRows->layout()->activate();
    m_rememberedBox->layout()->activate();
    m_card->layout()->activate();
    m_card->adjustSize();
    coverParent();
}

void ServiceInfoDialog::askForget(const std::string& key)
{
    QStringList names;
    if (m_remembered.list) {
        for (const RememberedServerEntry& entry : m_remembered.list())
            if (entry.key == key)
                for (const std::string& name : entry.patientNames)
                    names << QString::fromStdString(name);
    }
    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    ConfirmDialog::ask(this, strings.forgetServer(),
                       strings.buildForgetServerWarning(QString::fromStdString(key), names), strings.forget())
        .then(
            [self = QPointer<ServiceInfoDialog>(this), key](bool confirmed) {
                if (!self)
                    return;
                if (confirmed && self->m_remembered.forget)
                    self->m_remembered.forget(key);
                self->rebuildRemembered();
                // The keyboard stays in the dialog: on the same server's button after a cancel, on
                // the first one left after a forget, on the host field when none is left.
                QWidget* focus = self->m_host;
                for (QPushButton* button : self->m_forgetButtons)
                    if (button->property("server").toString().toStdString() == key || focus == self->m_host)
                        focus = button;
                focus->setFocus(Qt::OtherFocusReason);
            },
            [](const Error&) {});
}

Future<std::optional<PulsaServiceInfo>> ServiceInfoDialog::ask(QWidget* parent, RememberedServers remembered)
{
    Promise<std::optional<PulsaServiceInfo>> promise;
    auto* dialog = new ServiceInfoDialog(parent, std::move(remembered));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [promise, dialog](int) mutable { promise.resolve(dialog->result()); });
    dialog->open();
    return promise.future();
}

}  // namespace pulsa
