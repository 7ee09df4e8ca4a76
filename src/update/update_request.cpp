#include "update_request.h"

#include "update_settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <memory>

namespace pulsa {

QNetworkRequest updateRequest(const QUrl& url, const QList<QSslCertificate>& extraCaCertificates)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kUpdateMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Set explicitly, so Qt neither asks for nor unpacks compressed bodies.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(kUpdateTransferTimeoutMs);
    if (!extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    return request;
}

std::optional<std::string> responseProblem(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return "no HTTP status";
    if (status.toInt() != 200)
        return "HTTP status " + std::to_string(status.toInt());
    if (!isHttpsUrl(reply.url()))
        return "answered from an address that is not https: " + reply.url().toString().toStdString();
    return std::nullopt;
}

Future<FetchedFile> fetchSmallFile(QNetworkAccessManager& network, const QUrl& url, qint64 maxBytes,
                                   const QList<QSslCertificate>& extraCaCertificates)
{
    Promise<FetchedFile> promise;
    if (!isHttpsUrl(url)) {
        promise.reject(Error::invalidArgument("not an https address: " + url.toString().toStdString()));
        return promise.future();
    }
    QNetworkReply* reply = network.get(updateRequest(url, extraCaCertificates));
    auto body = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, maxBytes, promise]() mutable {
        if (body->size() + reply->bytesAvailable() > maxBytes) {
            promise.reject(Error::other(reply->url().toString().toStdString() + " is larger than " +
                                        std::to_string(maxBytes) + " bytes"));
            reply->abort();
            return;
        }
        body->append(reply->readAll());
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, promise]() mutable {
        reply->deleteLater();
        if (promise.isSettled())
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // An HTTP answer other than 200 is an answer; a failure of the transfer itself is not.
        const bool transferFailed = error != QNetworkReply::NoError && (!status.isValid() || status.toInt() == 200 ||
                                                                        error == QNetworkReply::InsecureRedirectError ||
                                                                        error == QNetworkReply::TooManyRedirectsError);
        if (transferFailed) {
            promise.reject(
                Error::other(reply->url().toString().toStdString() + ": " + reply->errorString().toStdString()));
            return;
        }
        if (const auto problem = responseProblem(*reply); problem && status.toInt() == 200) {
            promise.reject(Error::other(*problem));
            return;
        }
        FetchedFile file;
        file.status = status.toInt();
        if (file.status == 200)
            file.body = std::move(*body);
        promise.resolve(std::move(file));
    });
    return promise.future();
}

}  // namespace pulsa
