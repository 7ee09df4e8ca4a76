#include "file_downloader.h"

#include "hashed_file_writer.h"
#include "update_request.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkReply>
#include <QScopeGuard>

#include <algorithm>

namespace pulsa {

namespace {

// Bounds on what one download holds in memory: what Qt buffers ahead of us, the piece read at once,
// and what waits for the disk.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
constexpr qint64 kChunkBytes = 256 * 1024;
constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;

void warn(const std::string& what)
{
    qWarning().noquote() << "update: download stopped:" << QString::fromStdString(what);
}

}  // namespace

// One installer body on its way into a temporary file beside the target.
class InstallerTransfer : public QObject {
public:
    using Accept = std::function<bool(const Sha512Digest&)>;

    InstallerTransfer(QNetworkAccessManager& network, QUrl url, const QString& targetPath, qint64 maxBytes,
                      QList<QSslCertificate> extraCaCertificates, Stream<int>& progress, Accept accept)
        : m_network(network), m_url(std::move(url)), m_maxBytes(maxBytes),
          m_extraCaCertificates(std::move(extraCaCertificates)), m_progress(progress), m_accept(std::move(accept)),
          m_writer(std::make_unique<HashedFileWriter>(targetPath))
    {}

    ~InstallerTransfer() override { dropReply(); }

    // True once the file is in place under its final name.
    Future<bool> run()
    {
        m_reply = m_network.get(updateRequest(m_url, m_extraCaCertificates));
        m_reply->setReadBufferSize(kReadBufferBytes);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { pump(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { onReplyFinished(); });
        std::string failure;
        try {
            auto body = m_body.future();
            co_await body;
            auto finishing = m_writer->finish();
            const Sha512Digest digest = co_await finishing;
            if (m_cancelled)
                throw PulsaException(Error::other("stopped"));
            if (!m_accept(digest))
                throw PulsaException(Error::other("the installer does not match its signature"));
            auto committing = m_writer->commit();
            co_await committing;
            co_return !m_cancelled;
        } catch (const PulsaException& e) {
            failure = e.error().message;
        }
        m_writer->abort();
        dropReply();
        warn(m_url.toString().toStdString() + ": " + failure);
        co_return false;
    }

    // Stops the download and removes what it wrote before returning.
    void cancel()
    {
        m_cancelled = true;
        dropReply();
        m_writer->abort();
        m_body.reject(Error::other("stopped"));
    }

private:
    void dropReply()
    {
        if (!m_reply)
            return;
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    void fail(std::string reason)
    {
        dropReply();
        m_writer->abort();
        m_body.reject(Error::other(std::move(reason)));
    }

    void onReplyFinished()
    {
        m_replyFinished = true;
        if (m_reply->error() != QNetworkReply::NoError) {
            const auto problem = responseProblem(*m_reply);
            return fail(problem && m_reply->error() != QNetworkReply::InsecureRedirectError
                            ? *problem
                            : m_reply->errorString().toStdString());
        }
        pump();
    }

    // Moves what has arrived into the file, as far as the disk keeps up.
    void pump()
    {
        if (m_body.isSettled() || !m_reply)
            return;
        if (!m_headChecked && m_reply->bytesAvailable() > 0) {
            m_headChecked = true;
            if (const auto problem = responseProblem(*m_reply))
                return fail(*problem);
            if (announcedLength() > m_maxBytes)
                return fail("the installer is larger than the limit of " + std::to_string(m_maxBytes) + " bytes");
        }
        while (m_reply->bytesAvailable() > 0) {
            if (m_writer->hasFailed())
                return fail("the installer file could not be written");
            const bool full = m_writer->waitForRoom(kMaxQueuedBytes, [self = QPointer<InstallerTransfer>(this)] {
                if (self)
                    self->pump();
            });
            if (full)
                return;
            QByteArray chunk = m_reply->read(std::min(m_reply->bytesAvailable(), kChunkBytes));
            m_received += chunk.size();
            if (m_received > m_maxBytes)
                return fail("the installer is larger than the limit of " + std::to_string(m_maxBytes) + " bytes");
            m_writer->write(std::move(chunk));
            reportProgress();
        }
        if (m_replyFinished)
            finishBody();
    }

    void finishBody()
    {
        if (const auto problem = responseProblem(*m_reply))
            return fail(*problem);
        const qint64 announced = announcedLength();
        if (announced >= 0 && announced != m_received)
            return fail("incomplete: " + std::to_string(m_received) + " of " + std::to_string(announced) + " bytes");
        m_body.resolve();
    }

    // The length the server announced, or -1.
    qint64 announcedLength() const
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    }

    void reportProgress()
    {
        const qint64 total = announcedLength();
        if (total <= 0)
            return;  // no length, no progress
        const int percent = static_cast<int>(std::clamp<qint64>(m_received * 100 / total, 0, 100));
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            m_progress.add(percent);
        }
    }

    QNetworkAccessManager& m_network;
    QUrl m_url;
    qint64 m_maxBytes;
    QList<QSslCertificate> m_extraCaCertificates;
    Stream<int>& m_progress;
    Accept m_accept;
    std::unique_ptr<HashedFileWriter> m_writer;
    QNetworkReply* m_reply = nullptr;
    Promise<void> m_body;  // settled when the whole body is queued for the file, or on failure
    qint64 m_received = 0;
    int m_lastPercent = -1;
    bool m_headChecked = false;
    bool m_replyFinished = false;
    bool m_cancelled = false;
};

FileDownloader::FileDownloader(UpdateSettings settings) : m_settings(std::move(settings)) {}

FileDownloader::~FileDownloader()
{
    if (m_transfer)
        m_transfer->cancel();
}

Future<bool> FileDownloader::download(const std::string& url, const std::string& directory, const std::string& fileName)
{
    if (m_disposed || m_busy)
        return makeReadyFuture(false);
    Promise<bool> result;
    auto running = run(url, directory, fileName);
    running.then([result](bool ok) mutable { result.resolve(ok); },
                 [result](const Error& error) mutable {
                     warn(error.toString());
                     result.resolve(false);
                 });
    return result.future();
}

Future<bool> FileDownloader::run(std::string url, std::string directory, std::string fileName)
{
    m_busy = true;
    const auto notBusy = qScopeGuard([this] { m_busy = false; });
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const QString target = QString::fromStdString(directory) + QLatin1Char('/') + QString::fromStdString(fileName);
    std::string refusal;
    if (!m_settings.publicKey)
        refusal = "no release key is built in";
    else if (!isHttpsUrl(address))
        refusal = "not an https address: " + url;
    else if (!QFileInfo(QString::fromStdString(directory)).isDir())
        refusal = "no folder " + directory;
    if (!refusal.empty()) {
        warn(refusal);
        co_return false;
    }

    std::optional<Ed25519Signature> signature;
    try {
        auto fetch = fetchSmallFile(m_network, QUrl(QString::fromStdString(url + ".sig"), QUrl::StrictMode),
                                    kMaxSignatureFileBytes, m_settings.extraCaCertificates);
        const FetchedFile file = co_await fetch;
        signature = parseSignatureFile(file.body);
        if (!signature)
            refusal = file.status == 200 ? "the installer's signature file is malformed"
                                         : "the installer is not signed (HTTP status " + std::to_string(file.status) +
                                               " for its signature)";
    } catch (const PulsaException& e) {
        refusal = "the installer's signature could not be fetched: " + e.error().message;
    }
    if (m_disposed)
        co_return false;
    if (!refusal.empty()) {
        warn(refusal);
        co_return false;
    }

    const Ed25519PublicKey key = *m_settings.publicKey;
    const Ed25519Signature expected = *signature;
    InstallerTransfer transfer(
        m_network, address, target, m_settings.maxInstallerBytes, m_settings.extraCaCertificates, m_progress,
        [key, expected](const Sha512Digest& digest) { return key.verifyDigest(digest, expected); });
    m_transfer = &transfer;
    auto transferring = transfer.run();
    const bool done = co_await transferring;
    co_return done;
}

void FileDownloader::dispose()
{
    m_disposed = true;
    if (m_transfer)
        m_transfer->cancel();
    m_progress.close();
}

}  // namespace pulsa
