#pragma once
// The station's own table of user-visible texts (connecting, saving, updating), in English and
// Korean. Independent of the shared PulsaStrings
// table, but chosen by the same rule.

#include "client/service_info.h"
#include "update/version_info.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace pulsa {

class CentralPulsaStrings {
public:
    virtual ~CentralPulsaStrings() = default;

    // Korean table when the locale's language is Korean (any country), English otherwise. The
    // returned table is a process-wide constant; callers never own it.
    static const CentralPulsaStrings& of(const QLocale& locale);
    // Same rule for a locale name such as "ko", "ko_KR" or "en".
    static const CentralPulsaStrings& of(const QString& localeName);

    virtual QString connect() const = 0;
    // Tooltips of the monitor page's grid-size buttons and of the detail panel's close button.
    virtual QString moreColumns() const = 0;
    virtual QString fewerColumns() const = 0;
    virtual QString moreRows() const = 0;
    virtual QString fewerRows() const = 0;
    virtual QString closeDetail() const = 0;
    virtual QString save() const = 0;
    virtual QString saveSucceed() const = 0;
    virtual QString saveCanceled() const = 0;
    virtual QString open() const = 0;
    virtual QString notSupported() const = 0;
    virtual QString updatePulsaToLatestVersion() const = 0;
    virtual QString updateDialog() const = 0;
    virtual QString update() const = 0;
    virtual QString noThanks() const = 0;
    // Shown when an accepted update stopped on the way (download, checks or hand-over).
    virtual QString updateNotInstalled() const = 0;
    virtual QString cancel() const = 0;
    // Asked before the window closes while patients are monitored.
    virtual QString closeStation() const = 0;
    virtual QString close() const = 0;
    // "12 patients will no longer be monitored."
    virtual QString buildCloseWarning(int patients) const = 0;
    // The connect dialog: its labels, its buttons and what it says of a field typed wrong.
    virtual QString host() const = 0;
    virtual QString port() const = 0;
    virtual QString ok() const = 0;
    virtual QString hostRequired() const = 0;
    virtual QString portRequired() const = 0;
    virtual QString portNotANumber() const = 0;
    virtual QString portOutOfRange() const = 0;

    // Body of the update prompt, naming the published version exactly as given.
    virtual QString buildUpdateMessage(const VersionInfo& info) const = 0;
    // Notification for a failed connect ("Connection with 192.168.0.10:8080 failed!").
    virtual QString buildConnectionFailed(const PulsaServiceInfo& info) const = 0;

    // A remembered server that is not connected, as the connect cell lists it: an attempt under way,
    // or the seconds until the next one for a server not reached yet and for one that was lost.
    virtual QString buildConnectingTo(const QString& server) const = 0;
    virtual QString buildWaitingFor(const QString& server, int seconds) const = 0;
    virtual QString buildServerLost(const QString& server, int seconds) const = 0;
    // The line for the servers that did not fit.
    virtual QString buildMoreServersWaiting(int servers) const = 0;
    // The connect dialog's list of remembered servers: its heading, each server's state and
    // patients, the button that forgets one, and the question asked first, which names the
    // server's patients ("Forget 10.0.0.5:50051? Coco, Bori and 10 more will no longer be
    // monitored.").
    virtual QString rememberedServers() const = 0;
    virtual QString buildServerSummary(bool connected, int patients) const = 0;
    virtual QString forget() const = 0;
    virtual QString forgetServer() const = 0;
    virtual QString buildForgetServerWarning(const QString& server, const QStringList& patientNames) const = 0;

protected:
    CentralPulsaStrings() = default;
    CentralPulsaStrings(const CentralPulsaStrings&) = delete;
    CentralPulsaStrings& operator=(const CentralPulsaStrings&) = delete;
};

class EnCentralPulsaStrings final : public CentralPulsaStrings {
public:
    static const EnCentralPulsaStrings& instance();

    QString connect() const override;
    QString moreColumns() const override;
    QString fewerColumns() const override;
    QString moreRows() const override;
    QString fewerRows() const override;
    QString closeDetail() const override;
    QString save() const override;
    QString saveSucceed() const override;
    QString saveCanceled() const override;
    QString open() const override;
    QString notSupported() const override;
    QString updatePulsaToLatestVersion() const override;
    QString updateDialog() const override;
    QString update() const override;
    QString noThanks() const override;
    QString updateNotInstalled() const override;
    QString cancel() const override;
    QString closeStation() const override;
    QString close() const override;
    QString buildCloseWarning(int patients) const override;
    QString host() const override;
    QString port() const override;
    QString ok() const override;
    QString hostRequired() const override;
    QString portRequired() const override;
    QString portNotANumber() const override;
    QString portOutOfRange() const override;
    QString buildUpdateMessage(const VersionInfo& info) const override;
    QString buildConnectionFailed(const PulsaServiceInfo& info) const override;
    QString buildConnectingTo(const QString& server) const override;
    QString buildWaitingFor(const QString& server, int seconds) const override;
    QString buildServerLost(const QString& server, int seconds) const override;
    QString buildMoreServersWaiting(int servers) const override;
    QString rememberedServers() const override;
    QString buildServerSummary(bool connected, int patients) const override;
    QString forget() const override;
    QString forgetServer() const override;
    QString buildForgetServerWarning(const QString& server, const QStringList& patientNames) const override;

private:
    EnCentralPulsaStrings() = default;
};

class KoCentralPulsaStrings final : public CentralPulsaStrings {
public:
    static const KoCentralPulsaStrings& instance();

    QString connect() const override;
    QString moreColumns() const override;
    QString fewerColumns() const override;
    QString moreRows() const override;
    QString fewerRows() const override;
    QString closeDetail() const override;
    QString save() const override;
    QString saveSucceed() const override;
    QString saveCanceled() const override;
    QString open() const override;
    QString notSupported() const override;
    QString updatePulsaToLatestVersion() const override;
    QString updateDialog() const override;
    QString update() const override;
    QString noThanks() const override;
    QString updateNotInstalled() const override;
    QString cancel() const override;
    QString closeStation() const override;
    QString close() const override;
    QString buildCloseWarning(int patients) const override;
    QString host() const override;
    QString port() const override;
    QString ok() const override;
    QString hostRequired() const override;
    QString portRequired() const override;
    QString portNotANumber() const override;
    QString portOutOfRange() const override;
    QString buildUpdateMessage(const VersionInfo& info) const override;
    QString buildConnectionFailed(const PulsaServiceInfo& info) const override;
    QString buildConnectingTo(const QString& server) const override;
    QString buildWaitingFor(const QString& server, int seconds) const override;
    QString buildServerLost(const QString& server, int seconds) const override;
    QString buildMoreServersWaiting(int servers) const override;
    QString rememberedServers() const override;
    QString buildServerSummary(bool connected, int patients) const override;
    QString forget() const override;
    QString forgetServer() const override;
    QString buildForgetServerWarning(const QString& server, const QStringList& patientNames) const override;

private:
    KoCentralPulsaStrings() = default;
};

}  // namespace pulsa
