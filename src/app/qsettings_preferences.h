#pragma once
// The platform's preferences store through QSettings: the native store of this application
// (registry on Windows, a configuration file elsewhere), or an INI file given by path.

#include "core/preferences.h"

#include <QString>

#include <memory>

class QSettings;

namespace pulsa {

class QSettingsPreferences : public Preferences {
public:
    // The application's native store (organisation and application names of QCoreApplication).
    QSettingsPreferences();
    // An INI file at the given path.
    explicit QSettingsPreferences(QString iniFilePath);
    ~QSettingsPreferences() override;

    Future<void> open() override;
    std::optional<int> getInt(const std::string& key) const override;
    void setInt(const std::string& key, int value) override;
    std::optional<std::vector<std::string>> getStringList(const std::string& key) const override;
    void setStringList(const std::string& key, const std::vector<std::string>& values) override;

private:
    QSettings& settings() const;

    QString m_iniFilePath;
    mutable std::unique_ptr<QSettings> m_settings;
};

}  // namespace pulsa
