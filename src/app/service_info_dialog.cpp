#include "service_info_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace pulsa {

std::optional<int> parsePort(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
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
    for (QChar c : t) {
        const bool ok = base == 10
                            ? (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                            : (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')));
        if (!ok || c.unicode() > 0x7f)
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qulonglong limit =
        negative ? qulonglong(std::numeric_limits<int>::max()) + 1 : qulonglong(std::numeric_limits<int>::max());
    if (magnitude > limit)
        return std::nullopt;
    return negative ? int(-qlonglong(magnitude)) : int(magnitude);
}

std::optional<PulsaServiceInfo> tryConnect(const QString& host, const QString& port)
{
    if (host.isEmpty() || port.isEmpty())
        return std::nullopt;
    const auto parsed = parsePort(port);
    if (!parsed)
        return std::nullopt;
    const std::string h = host.toStdString();
    return PulsaServiceInfo{h, h, *parsed};
}

ServiceInfoDialog::ServiceInfoDialog(QWidget* parent) : QDialog(parent)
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
    m_card->setStyleSheet(QStringLiteral("#serviceInfoCard { background: white; border-radius: %1px; }"
                                         "#serviceInfoCard QLabel { color: rgba(0, 0, 0, 153); }"
                                         "#serviceInfoCard QLineEdit { border: none; border-bottom: 1px solid "
                                         "rgba(0, 0, 0, 97); padding: 4px 0; font-size: 16px; background: white;"
                                         " color: rgba(0, 0, 0, 222); }"
                                         "#serviceInfoCard QLineEdit:focus { border-bottom: 2px solid #2A4B7C; }")
                              .arg(24));
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(4);

    auto* hostLabel = new QLabel(QStringLiteral("Host"), m_card);
    m_host = new QLineEdit(m_card);
    m_host->setObjectName(QStringLiteral("host"));
    hostLabel->setBuddy(m_host);
    auto* portLabel = new QLabel(QStringLiteral("Port"), m_card);
    m_port = new QLineEdit(m_card);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    portLabel->setBuddy(m_port);
    m_ok = new QPushButton(QStringLiteral("OK"), m_card);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setAutoDefault(false);

    layout->addWidget(hostLabel);
    layout->addWidget(m_host);
    layout->addSpacing(16);
    layout->addWidget(portLabel);
    layout->addWidget(m_port);
    layout->addSpacing(24);
    layout->addWidget(m_ok, 0, Qt::AlignRight);
    m_card->setFixedWidth(360);
    m_card->adjustSize();
    if (!parent)
        resize(m_card->width() + 48, m_card->height() + 48);

    connect(m_ok, &QPushButton::clicked, this, &ServiceInfoDialog::runTryConnect);
    connect(m_port, &QLineEdit::returnPressed, this, &ServiceInfoDialog::runTryConnect);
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
    // Keep Tab inside the dialog: host, port, OK.
    const QList<QWidget*> chain = {m_host, m_port, m_ok};
    qsizetype i = chain.indexOf(focusWidget());
    i = i < 0 ? 0 : (i + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ServiceInfoDialog::runTryConnect()
{
    m_result = tryConnect(m_host->text(), m_port->text());
    if (m_result)
        accept();
    else
        reject();
}

Future<std::optional<PulsaServiceInfo>> ServiceInfoDialog::ask(QWidget* parent)
{
    Promise<std::optional<PulsaServiceInfo>> promise;
    auto* dialog = new ServiceInfoDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [promise, dialog](int) mutable { promise.resolve(dialog->result()); });
    dialog->open();
    return promise.future();
}

}  // namespace pulsa
