#pragma once
// The one object the station's screens share: the client registry, an alarm-event listener, the
// grid size and the remembered servers kept in the preferences store, the selected monitor unit, the stored vital signs
// of a patient, the vital-signs report, the writing of PDF files into a folder, the state of the station's journal,
// and the station's technical alarm conditions with the feed of its servers' and patients' ones. Emits changed()
// whenever its own fields change.

#include <QByteArray>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/event_bus.h"
#include "client/pulsa_client_bloc.h"
#include "client/registry_condition_feed.h"
#include "core/future.h"
#include "core/preferences.h"
#include "core/stream.h"
#include "core/technical_conditions.h"
#include "core/vital_signs_dao.h"
#include "journal/journal_types.h"
#include "reports/pdf_document.h"
#include "reports/vital_signs_bloc.h"
#endif

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pulsa {

class CentralPulsaBloc : public QObject,
                         public ConfiguablePulsaClientBloc,
                         public EventBusListener,
                         public VitalSignsDao,
                         public VitalSignsBloc {
    Q_OBJECT
public:
    static constexpr int kDefaultRow = 4;
    static constexpr int kDefaultColumn = 3;

    // Opens the given preferences store, or the registry's Preferences when none is given; without
    // either the defaults stay and nothing is saved. Once it is open, every server of its "servers"
    // list is remembered and connected (an entry that is no host:port is refused with a console
    // line). Registers on the event bus. Feeds the technical conditions of the registry's
    // TechnicalConditions, or its own when none is registered.
    explicit CentralPulsaBloc(Preferences* preferences = nullptr, QObject* parent = nullptr);
    ~CentralPulsaBloc() override;

    int row() const { return m_row; }
    int column() const { return m_column; }
    // Stores the value, saves it once the preferences store is open, and notifies.
    void setRow(int row);
    void setColumn(int column);

    const std::shared_ptr<ClientMonitorUnit>& selectedMonitorUnit() const { return m_selected; }
    // Selects unit, or clears the selection when unit is the selected one or null; then notifies.
    void select(std::shared_ptr<ClientMonitorUnit> unit);

    // Every unit's ECG samples are opened.
    bool allowConnectEcg(const ClientMonitorUnit& unit) override;
    // An alarm log gained or lost entries somewhere: re-sort the grid (debounced).
    void onAlarmEvent() override;
    // Also clears the selection when it is a patient of that server.
    void forgetServer(const std::string& key) override;

    // The stored vital signs of the shown unit of that patient, from its server; fails (NotFound)
    // when no unit is shown for it.
    Future<std::vector<VitalSigns>> getAllOrderByKeyDesc(const PatientKey& patient) override;

    // Writes a finished PDF directly into folder under fileName made safe for this system,
    // atomically. Resolves to the written path; fails with Error::fileSystem carrying the system's
    // message.
    Future<QString> savePdf(const PdfDocument& document, const QString& fileName, const QString& folder);

    // The station's journal file (settings "journal/path"), which the review pages read; empty until
    // the start-up sets it.
    const QString& journalPath() const { return m_journalPath; }
    void setJournalPath(QString path) { m_journalPath = std::move(path); }
    // The station's technical alarm conditions (the technical band shows them).
    TechnicalConditions& technicalConditions() const { return *m_conditions; }
    // The station's journal as it goes (replay-latest, UI thread): starting, running, or stopped with
    // the system's reason, and the records it could not keep. Never a value when the station runs
    // without a journal.
    ReplayStream<JournalStatus>& journalStatusStream() { return m_journalStatusStream; }

    // Leaves the event bus and closes the report streams. Safe to call more than once.
    void dispose();

signals:
    void changed();

protected:
    // Stores the remembered servers in the preferences store once it is open.
    void rememberedServersChanged() override;

private:
    void save(const char* key, int CentralPulsaBloc::*field);
    void loadRememberedServers();

    int m_row = kDefaultRow;
    int m_column = kDefaultColumn;
    std::shared_ptr<ClientMonitorUnit> m_selected;
    QString m_journalPath;
    Preferences* m_preferences = nullptr;
    Future<void> m_preferencesOpen;
    bool m_rowSetByUser = false;
    bool m_columnSetByUser = false;
    bool m_disposed = false;
    std::unique_ptr<TechnicalConditions> m_ownConditions;
    TechnicalConditions* m_conditions;
    // Follows the registry (the base class) and goes before it.
    RegistryConditionFeed m_conditionFeed;
    ReplayStream<JournalStatus> m_journalStatusStream;
    // Preference reads and writes still waiting for the store are dropped when the holder goes.
    Lifetime m_lifetime;
};

}  // namespace pulsa
