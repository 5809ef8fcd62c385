#pragma once

#include "platform/error.h"
#include "platform/json/jsonnode.h"
#include "platform/net/urlsession.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

// Request and answer helpers shared by the platform adapters.
namespace adapterrequest {

using Query = QList<std::pair<QString, QString>>;

// scheme://host/path?query with every name and value fully percent-encoded, so that a value
// from outside cannot add or split parameters. An empty QUrl when no address results.
QUrl makeUrl(const QString &scheme, const QString &host, const QString &path, const Query &query = {});

UrlRequest makeGet(const QUrl &url, const HttpHeaders &headers);

// Runs request and hands over the body: the transport error unchanged, noData without a body.
void send(UrlSession *session, QObject *context, const UrlRequest &request,
          std::function<void(Result<QByteArray>)> done);

// An optional sign and ASCII digits only, within 64 bits.
std::optional<qint64> parseDecimal(const QString &text);

// A whole number out of a loosely typed value: an integral number, a number with its fraction
// dropped, or a text of a signed decimal integer; 0 for anything else or out of 64-bit range.
qint64 looseInteger(const JsonNode &node);

// Plain decimal below 10000, then "%.1f万", from 100000000 on "%.1f亿".
QString formatPlayCount(qint64 count);

// The text at node if it is a string, else fallback.
QString textOr(const JsonNode &node, const QString &fallback);

} // namespace adapterrequest
