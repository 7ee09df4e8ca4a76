#include "https_test_server.h"

#include <QStringList>

namespace pulsa::testing {

HttpsTestServer::HttpsTestServer(const QString& root)
{
    m_process.setProgram(QStringLiteral(PULSA_PYTHON3));
    m_process.setArguments({QStringLiteral(PULSA_HTTPS_SERVER_SCRIPT), QStringLiteral("--root"), root,
                            QStringLiteral("--work"), m_work.path(), QStringLiteral("--openssl"),
                            QStringLiteral(PULSA_OPENSSL)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the server did not start: ") + m_process.errorString();
        return;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000)) {
            m_error = QStringLiteral("the server did not get ready");
            return;
        }
    }
    const QStringList ready = QString::fromUtf8(m_process.readLine()).trimmed().split(QLatin1Char(' '));
    if (ready.size() != 4 || ready[0] != QLatin1String("READY")) {
        m_error = QStringLiteral("unexpected line from the server: ") + ready.join(QLatin1Char(' '));
        return;
    }
    m_httpPort = ready[2].toInt();
    m_caPath = ready[3];
    m_httpsPort = ready[1].toInt();
}

HttpsTestServer::~HttpsTestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();  // the server ends when its input closes
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::string HttpsTestServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_httpsPort) + "/" + path;
}

}  // namespace pulsa::testing
