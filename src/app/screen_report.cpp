#include "screen_report.h"

#include "alarm_status.h"
#include "central_pulsa_bloc.h"
#include "connect_start_button.h"
#include "monitor_grid_view.h"
#include "monitor_page.h"
#include "notification_bar.h"
#include "pulsa_app.h"

#include "core/jsonify.h"
#include "core/scheduler.h"
#include "ui/menu_entry.h"
#include "ui/monitor_unit_item.h"
#include "ui/rate_panel.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace pulsa {

namespace {

QJsonValue globalRect(const QWidget* w)
{
    if (!w || !w->isVisible())
        return QJsonValue::Null;
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    return QJsonArray{origin.x(), origin.y(), w->width(), w->height()};
}

QString statusName(std::optional<ConnectStatus> status)
{
    if (!status)
        return {};
    switch (*status) {
        case ConnectStatus::ready:
            return QStringLiteral("ready");
        case ConnectStatus::connected:
            return QStringLiteral("connected");
        case ConnectStatus::disconnected:
            return QStringLiteral("disconnected");
        case ConnectStatus::error:
            return QStringLiteral("error");
        case ConnectStatus::notFound:
            return QStringLiteral("notFound");
    }
    return {};
}

QJsonValue patientOf(const ClientMonitorUnit* unit)
{
    if (!unit)
        return QJsonValue::Null;
    return QJsonObject{{"server", QString::fromStdString(unit->serverName())},
                       {"patientId", QString::fromStdString(unit->patientId())}};
}

QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

std::vector<QByteArray> screenReport(const MyApp& app)
{
    std::vector<QByteArray> lines;
    const MonitorPage& page = app.monitorPage();
    const CentralPulsaBloc& bloc = app.bloc();
    QJsonObject screen{{"event", "screen"},
                       {"window", globalRect(&app.window())},
                       {"selected", patientOf(bloc.selectedMonitorUnit().get())},
                       {"panelOpen", page.isPanelOpening()},
                       {"column", bloc.column()},
                       {"row", bloc.row()}};
    if (auto* notice = NotificationBar::current(&app.window()))
        screen["notice"] = notice->text();
    lines.push_back(line(screen));

    const MonitorGridView& grid = *page.grid();
    int index = 0;
    for (const auto& unit : grid.units()) {
        QJsonObject tile{{"event", "tile"},
                         {"index", index++},
                         {"server", QString::fromStdString(unit->serverName())},
                         {"patientId", QString::fromStdString(unit->patientId())},
                         {"name", unit->patient() ? QString::fromStdString(unit->patient()->patientName) : QString()},
                         {"status", statusName(unit->ecgConnectStatus())},
                         {"snoozed", unit->isOnSnooze()},
                         {"alarms", int(unit->alarmLogs().size())}};
        QJsonArray problems;
        for (AlarmType type : unit->problems())
            problems.append(QString::fromStdString(alarmTypeToJson(type)));
        tile["problems"] = problems;
        const MonitorUnitItem* item = grid.tileOf(*unit);
        tile["rect"] = globalRect(item);
        if (item) {
            tile["hr"] = item->heartRatePanel()->displayedText().trimmed();
            tile["rr"] = item->respiratoryRatePanel()->displayedText().trimmed();
            const auto* corner = qobject_cast<const AlarmStatus*>(item->alarmCorner());
            tile["corner"] = globalRect(corner ? corner->current() : item->alarmCorner());
        }
        lines.push_back(line(tile));
    }
    QJsonObject connectCell{{"event", "connect"}, {"rect", globalRect(grid.connectCell())}};
    if (grid.connectCell()->progress()->isVisible())
        connectCell["progress"] = grid.connectCell()->progress()->text();
    lines.push_back(line(connectCell));
    const Micros now = Scheduler::instance().monotonicNow();
    for (const ServerStatus& status : bloc.serverStatuses()) {
        QJsonObject server{{"event", "server"},
                           {"server", QString::fromStdString(status.key)},
                           {"state", serverLinkStateName(status.state)},
                           {"wasConnected", status.wasConnected},
                           {"failedAttempts", status.failedAttempts},
                           {"patients", int(bloc.unitsOf(status.key).size())}};
        if (status.retryAt)
            server["retryInMs"] = qint64(std::chrono::duration_cast<Millis>(*status.retryAt - now).count());
        if (!status.lastError.empty())
            server["lastError"] = QString::fromStdString(status.lastError);
        lines.push_back(line(server));
    }

    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        QJsonArray entries;
        for (const MenuEntry* entry : menu->findChildren<MenuEntry*>())
            entries.append(QJsonObject{{"text", entry->text()}, {"rect", globalRect(entry)}});
        lines.push_back(line({{"event", "menu"}, {"entries", entries}}));
    }
    // A dialog over the window: a modal window, or an overlay dialog inside the station's window.
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) {
        for (QDialog* child : app.window().findChildren<QDialog*>())
            if (child->isVisible())
                dialog = child;
    }
    if (dialog) {
        QJsonArray texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                texts.append(label->text());
        QJsonArray fields;
        for (const QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            fields.append(edit->text());
        lines.push_back(line({{"event", "dialog"},
                              {"title", dialog->windowTitle()},
                              {"rect", globalRect(dialog)},
                              {"texts", texts},
                              {"fields", fields}}));
    }
    return lines;
}

}  // namespace pulsa
