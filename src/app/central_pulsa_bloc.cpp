#include "central_pulsa_bloc.h"

#include "core/service_registry.h"
#include "reports/pdf_file_path.h"

#include <QDebug>

namespace pulsa {

namespace {

Preferences* registeredPreferences()
{
    auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<Preferences>())
        return nullptr;
    try {
        return &registry.get<Preferences>();
    } catch (const PulsaException& e) {
        qWarning().noquote() << QString::fromStdString(e.error().toString());
        return nullptr;
    }
}

}  // namespace

CentralPulsaBloc::CentralPulsaBloc(Preferences* preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences ? preferences : registeredPreferences())
{
    m_preferencesOpen = m_preferences ? m_preferences->open()
                                      : makeFailedFuture<void>(Error::notFound("no preferences store is registered"));
    EventBus::instance().addListener(this);
    m_preferencesOpen.then(
        m_lifetime,
        [this] {
            // A size the user set while the store was opening wins over the stored one (and is
            // saved right after this).
            if (!m_rowSetByUser)
                m_row = m_preferences->getInt(preference_keys::kRow).value_or(kDefaultRow);
            if (!m_columnSetByUser)
                m_column = m_preferences->getInt(preference_keys::kColumn).value_or(kDefaultColumn);
            loadRememberedServers();
            emit changed();
        },
        [](const Error& error) {
            // The defaults stay and nothing will be saved.
            qWarning().noquote() << "preferences:" << QString::fromStdString(error.toString());
        });
}

CentralPulsaBloc::~CentralPulsaBloc()
{
    dispose();
}

void CentralPulsaBloc::setRow(int row)
{
    m_row = row;
    m_rowSetByUser = true;
    save(preference_keys::kRow, &CentralPulsaBloc::m_row);
    emit changed();
}

void CentralPulsaBloc::setColumn(int column)
{
    m_column = column;
    m_columnSetByUser = true;
    save(preference_keys::kColumn, &CentralPulsaBloc::m_column);
    emit changed();
}

void CentralPulsaBloc::save(const char* key, int CentralPulsaBloc::*field)
{
    if (!m_preferences)
        return;
    // Overlapping saves each write the field's value at the moment of writing, so the last one
    // stores the latest value.
    m_preferencesOpen.then(
        m_lifetime, [this, key, field] { m_preferences->setInt(key, this->*field); }, [](const Error&) {});
}

void CentralPulsaBloc::loadRememberedServers()
{
    const auto entries = m_preferences->getStringList(preference_keys::kServers);
    if (!entries)
        return;
    for (const std::string& entry : *entries) {
        const QString text = QString::fromStdString(entry).trimmed();
        if (text.isEmpty())
            continue;
        const auto address = parseServerAddress(text.toStdString());
        if (!address) {
            qWarning().noquote() << "settings: servers entry" << QString::fromStdString(entry)
                                 << "is not host:port - skipped";
            continue;
        }
        PulsaServiceInfo info{{}, address->host, address->port};
        info.name = info.key();
        rememberServer(info);
    }
}

void CentralPulsaBloc::rememberedServersChanged()
{
    if (!m_preferences)
        return;
    // The list at the moment of writing, so the last of overlapping saves stores the latest one.
    m_preferencesOpen.then(
        m_lifetime,
        [this] {
            std::vector<std::string> keys;
            for (const auto& info : rememberedServers())
                keys.push_back(info.key());
            m_preferences->setStringList(preference_keys::kServers, keys);
        },
        [](const Error&) {});
}

void CentralPulsaBloc::forgetServer(const std::string& key)
{
    ConfiguablePulsaClientBloc::forgetServer(key);
    if (m_selected && m_selected->serverName() == key)
        select(nullptr);
}

void CentralPulsaBloc::select(std::shared_ptr<ClientMonitorUnit> unit)
{
    if (unit && unit == m_selected)
        m_selected.reset();
    else
        m_selected = std::move(unit);
    emit changed();
}

bool CentralPulsaBloc::allowConnectEcg(const ClientMonitorUnit&)
{
    return true;
}

void CentralPulsaBloc::onAlarmEvent()
{
    requestSortMonitorUnits();
}

Future<std::vector<VitalSigns>> CentralPulsaBloc::getAllOrderByKeyDesc(const PatientKey& patient)
{
    for (const auto& unit : monitorUnits())
        if (unit->key() == patient)
            return getVitalSignsListOrderByDesc(*unit);
    return makeFailedFuture<std::vector<VitalSigns>>(
        Error::notFound("no monitor unit for patient " + patient.toString()));
}

Future<QString> CentralPulsaBloc::savePdf(const PdfDocument& document, const QString& fileName, const QString& folder)
{
    return pulsa::savePdf(document, fileName, folder);
}

void CentralPulsaBloc::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    EventBus::instance().removeListener(this);
    VitalSignsBloc::dispose();
}

}  // namespace pulsa
