#include "qsettings_preferences.h"

#include <QSettings>

namespace pulsa {

QSettingsPreferences::QSettingsPreferences() = default;

QSettingsPreferences::QSettingsPreferences(QString iniFilePath) : m_iniFilePath(std::move(iniFilePath)) {}

QSettingsPreferences::~QSettingsPreferences() = default;

QSettings& QSettingsPreferences::settings() const
{
    if (!m_settings) {
        m_settings = m_iniFilePath.isEmpty() ? std::make_unique<QSettings>()
                                             : std::make_unique<QSettings>(m_iniFilePath, QSettings::IniFormat);
    }
    return *m_settings;
}

Future<void> QSettingsPreferences::open()
{
    QSettings& s = settings();
    switch (s.status()) {
        case QSettings::NoError:
            return makeReadyFuture();
        case QSettings::AccessError:
            m_settings.reset();
            return makeFailedFuture<void>(Error::fileSystem("preferences store cannot be read"));
        case QSettings::FormatError:
            m_settings.reset();
            return makeFailedFuture<void>(Error::fileSystem("preferences store is malformed"));
    }
    return makeReadyFuture();
}

std::optional<int> QSettingsPreferences::getInt(const std::string& key) const
{
    const QVariant v = settings().value(QString::fromStdString(key));
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

void QSettingsPreferences::setInt(const std::string& key, int value)
{
    settings().setValue(QString::fromStdString(key), value);
}

}  // namespace pulsa
