#include "file_downloader.h"

#include "update_request.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace pulsa {

namespace {

// What one download holds in memory at most: what Qt buffers ahead of the file, and the piece
// written at once.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
constexpr qint64 kChunkBytes = 256 * 1024;
// What may be read at once above the rate limit.
constexpr qint64 kRateBurstBytes = 1024 * 1024;

void warn(const std::string& what)
{
    qWarning().noquote() << "update: download stopped:" << QString::fromStdString(what);
}

struct TransferRequest {
    QUrl url;
    QString targetPath;
    qint64 maxBytes = 0;
    qint64 maxBytesPerSecond = 0;  // 0: no limit
    QList<QSslCertificate> extraCaCertificates;
    std::function<bool(const Sha512Digest&)> accept;  // the signature check of the digest
};

// One installer body, on the transfer thread: streamed into a temporary file beside the target and
// hashed on the way, checked (final status 200 from an https address, within the size limit,
// complete, signed), then given the target's name. Any failure removes the temporary file.
class InstallerTransfer : public QObject {
public:
    using Progress = std::function<void(int percent)>;
    using Done = std::function<void(bool ok, std::string failure)>;

    InstallerTransfer(TransferRequest request, Progress progress, Done done)
        : m_request(std::move(request)), m_progress(std::move(progress)), m_done(std::move(done))
    {
        m_rateTimer.setParent(this);  // so it moves to the transfer thread with this
        m_rateTimer.setSingleShot(true);
        connect(&m_rateTimer, &QTimer::timeout, this, [this] { pump(); });
    }

    void start()
    {
        m_file = std::make_unique<QSaveFile>(m_request.targetPath);
        if (!m_file->open(QIODevice::WriteOnly))
            return fail(m_file->errorString().toStdString());
        m_network = new QNetworkAccessManager(this);
        m_reply = m_network->get(updateRequest(m_request.url, m_request.extraCaCertificates));
        m_reply->setReadBufferSize(kReadBufferBytes);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { pump(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { onReplyFinished(); });
    }

    // Stops where it is and removes the temporary file; reports nothing more.
    void stop()
    {
        m_finished = true;
        dropReply();
        m_file.reset();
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

    void finish(bool ok, std::string failure)
    {
        if (m_finished)
            return;
        m_finished = true;
        dropReply();
        m_file.reset();  // without a commit, QSaveFile removes its temporary file
        m_done(ok, std::move(failure));
    }
    void fail(std::string failure) { finish(false, std::move(failure)); }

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

    void pump()
    {
        if (m_finished || !m_reply)
            return;
        if (!m_headChecked && (m_reply->bytesAvailable() > 0 || m_replyFinished)) {
            m_headChecked = true;
            if (const auto problem = responseProblem(*m_reply))
                return fail(*problem);
            if (announcedLength() > m_request.maxBytes)
                return fail(tooLarge());
        }
        while (m_reply->bytesAvailable() > 0) {
            const qint64 allowance = rateAllowance();
            if (allowance <= 0)
                return;
            const QByteArray chunk = m_reply->read(std::min({m_reply->bytesAvailable(), kChunkBytes, allowance}));
            m_received += chunk.size();
            if (m_received > m_request.maxBytes)
                return fail(tooLarge());
            m_hash.add(chunk);
            if (m_file->write(chunk) != chunk.size())
                return fail(m_file->errorString().toStdString());
            reportProgress();
        }
        if (m_replyFinished)
            complete();
    }

    void complete()
    {
        const qint64 announced = announcedLength();
        if (announced >= 0 && announced != m_received)
            return fail("incomplete: " + std::to_string(m_received) + " of " + std::to_string(announced) + " bytes");
        if (!m_request.accept(m_hash.finish()))
            return fail("the installer does not match its signature");
        if (!m_file->commit())
            return fail(m_file->errorString().toStdString());
        finish(true, {});
    }

    // Bytes that may be read now under the rate limit; when none, arranges for pump() to run once
    // there are again.
    qint64 rateAllowance()
    {
        const qint64 rate = m_request.maxBytesPerSecond;
        if (rate <= 0)
            return kChunkBytes;
        if (!m_rateClock.isValid())
            m_rateClock.start();
        const qint64 allowed = kRateBurstBytes + m_rateClock.elapsed() * rate / 1000 - m_received;
        if (allowed > 0)
            return allowed;
        if (!m_rateTimer.isActive())
            m_rateTimer.start(static_cast<int>(std::max<qint64>(1, (kChunkBytes - allowed) * 1000 / rate)));
        return 0;
    }

    std::string tooLarge() const
    {
        return "the installer is larger than the limit of " + std::to_string(m_request.maxBytes) + " bytes";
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
            m_progress(percent);
        }
    }

    TransferRequest m_request;
    Progress m_progress;
    Done m_done;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    QElapsedTimer m_rateClock;
    QTimer m_rateTimer;
    std::unique_ptr<QSaveFile> m_file;
    Sha512 m_hash;
    qint64 m_received = 0;
    int m_lastPercent = -1;
    bool m_headChecked = false;
    bool m_replyFinished = false;
    bool m_finished = false;
};

}  // namespace

// The UI side of one transfer: runs it on a thread of its own, so neither the network, the disk nor
// the hash takes time from the UI thread, and settles its result here.
class TransferThread : public QObject {
public:
    TransferThread(TransferRequest request, Stream<int>& progress)
    {
        // Progress and outcome come back as queued calls on this object, dropped once it is gone.
        m_worker = new InstallerTransfer(
            std::move(request),
            [this, &progress](int percent) {
                QMetaObject::invokeMethod(this, [&progress, percent] { progress.add(percent); });
            },
            [this](bool ok, std::string failure) {
                QMetaObject::invokeMethod(this, [this, ok, failure] {
                    if (!ok)
                        warn(failure);
                    m_result.resolve(ok);
                    joinThread();
                });
            });
        m_worker->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.setObjectName(QStringLiteral("update download"));
        // Only spare CPU: the ward's screen comes first. Qt's network thread, started from this one,
        // inherits the priority.
        m_thread.start(QThread::IdlePriority);
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->start(); });
    }

    ~TransferThread() override { cancel(); }

    Future<bool> result() const { return m_result.future(); }

    // Stops the transfer and removes its temporary file before returning.
    void cancel()
    {
        if (m_thread.isRunning())
            QMetaObject::invokeMethod(
                m_worker, [worker = m_worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
        joinThread();
        m_result.resolve(false);
    }

private:
    void joinThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    InstallerTransfer* m_worker;
    Promise<bool> m_result;
};

struct FileDownloader::State {
    explicit State(UpdateSettings s) : settings(std::move(s)) {}
    UpdateSettings settings;
    QNetworkAccessManager network;
    Stream<int> progress;
    bool busy = false;
    bool disposed = false;
    TransferThread* transfer = nullptr;  // the running body transfer

    void stop()
    {
        disposed = true;
        if (transfer)
            transfer->cancel();
    }
};

FileDownloader::FileDownloader(UpdateSettings settings) : m_state(std::make_shared<State>(std::move(settings))) {}

FileDownloader::~FileDownloader()
{
    m_state->stop();
}

Stream<int>& FileDownloader::downloadProgressStream()
{
    return m_state->progress;
}

Future<bool> FileDownloader::download(const std::string& url, const std::string& directory, const std::string& fileName)
{
    if (m_state->disposed || m_state->busy)
        return makeReadyFuture(false);
    Promise<bool> result;
    auto running = run(m_state, url, directory, fileName);
    running.then([result](bool ok) mutable { result.resolve(ok); },
                 [result](const Error& error) mutable {
                     warn(error.toString());
                     result.resolve(false);
                 });
    return result.future();
}

Future<bool> FileDownloader::run(std::shared_ptr<State> state, std::string url, std::string directory,
                                 std::string fileName)
{
    state->busy = true;
    const auto notBusy = qScopeGuard([state] {
        state->busy = false;
        state->transfer = nullptr;
    });
    const UpdateSettings& settings = state->settings;
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    std::string refusal;
    if (!settings.publicKey)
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
        auto fetch = fetchSmallFile(state->network, QUrl(QString::fromStdString(url + ".sig"), QUrl::StrictMode),
                                    kMaxSignatureFileBytes, settings.extraCaCertificates);
        const FetchedFile file = co_await fetch;
        signature = parseSignatureFile(file.body);
        if (!signature)
            refusal = file.status == 200 ? "the installer's signature file is malformed"
                                         : "the installer is not signed (HTTP status " + std::to_string(file.status) +
                                               " for its signature)";
    } catch (const PulsaException& e) {
        refusal = "the installer's signature could not be fetched: " + e.error().message;
    }
    if (state->disposed)
        co_return false;
    if (!refusal.empty()) {
        warn(refusal);
        co_return false;
    }

    TransferRequest request;
    request.url = address;
    request.targetPath = QString::fromStdString(directory) + QLatin1Char('/') + QString::fromStdString(fileName);
    request.maxBytes = settings.maxInstallerBytes;
    request.maxBytesPerSecond = settings.maxDownloadBytesPerSecond;
    request.extraCaCertificates = settings.extraCaCertificates;
    request.accept = [key = *settings.publicKey, expected = *signature, name = QString::fromStdString(fileName)](
                         const Sha512Digest& digest) { return key.verifyFile(digest, name, expected); };
    TransferThread transfer(std::move(request), state->progress);
    state->transfer = &transfer;
    auto transferring = transfer.result();
    const bool done = co_await transferring;
    co_return done;
}

void FileDownloader::dispose()
{
    m_state->stop();
    m_state->progress.close();
}

}  // namespace pulsa
