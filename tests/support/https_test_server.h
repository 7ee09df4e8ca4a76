#pragma once
// The HTTPS file server of the update tests and benchmark (https_file_server.py) as a child process:
// files under a folder served over HTTPS on 127.0.0.1 with a certificate of a test CA made at start,
// which only those who load caCertificatePath() trust.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace pulsa::testing {

class HttpsTestServer {
public:
    // Starts serving the files under root; waits up to 20 s for it to be ready (see isRunning).
    explicit HttpsTestServer(const QString& root);
    // Stops the server.
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool isRunning() const { return m_httpsPort > 0; }
    // Why it is not running.
    const QString& error() const { return m_error; }
    int httpsPort() const { return m_httpsPort; }
    int httpPort() const { return m_httpPort; }
    // PEM file of the test CA.
    const QString& caCertificatePath() const { return m_caPath; }
    // The server's process.
    qint64 processId() const { return m_process.processId(); }
    // "https://127.0.0.1:<port>/" + path.
    std::string url(const std::string& path) const;

private:
    QTemporaryDir m_work;
    QProcess m_process;
    int m_httpsPort = 0;
    int m_httpPort = 0;
    QString m_caPath;
    QString m_error;
};

}  // namespace pulsa::testing
