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

std::optional<std::vector<std::string>> QSettingsPreferences::getStringList(const std::string& key) const
{
    // An empty list is stored as an invalid value, so the key's presence is what says "set".
    const QString name = QString::fromStdString(key);
    if (!settings().contains(name))
        return std::nullopt;
    std::vector<std::string> values;
    for (const QString& value : settings().value(name).toStringList())
        values.push_back(value.toStdString());
    return values;
}

void QSettingsPreferences::setStringList(const std::string& key, const std::vector<std::string>& values)
{
    QStringList list;
    for (const auto& value : values)
        list.append(QString::fromStdString(value));
    settings().setValue(QString::fromStdString(key), list);
}

}  // namespace pulsa
