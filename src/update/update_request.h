#pragma once
// HTTP requests of the update flow, through Qt Network: HTTPS only (a redirect is followed only to
// another https address, at most five times), the bytes as published (no content encoding, so sizes
// and signatures are of the file itself), the system's trust store plus any extra certificates, and
// a transfer that stalls for 30 s fails.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

#include <optional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace pulsa {

inline constexpr int kUpdateTransferTimeoutMs = 30000;
inline constexpr int kUpdateMaxRedirects = 5;

QNetworkRequest updateRequest(const QUrl& url, const QList<QSslCertificate>& extraCaCertificates);

// Why a reply (headers received, or finished) does not deliver the file asked for: a status other
// than 200 or a final address that is not https. None when it does.
std::optional<std::string> responseProblem(const QNetworkReply& reply);

struct FetchedFile {
    int status = 0;   // HTTP status of the final response
    QByteArray body;  // for status 200 only
};

// GETs a small file into memory. Any HTTP status is an answer (the body is kept for 200 only); a
// transport or TLS failure, a refused redirect, or a body above maxBytes fails the operation.
Future<FetchedFile> fetchSmallFile(QNetworkAccessManager& network, const QUrl& url, qint64 maxBytes,
                                   const QList<QSslCertificate>& extraCaCertificates);

}  // namespace pulsa
