#include "urlsession.h"

namespace {

QByteArray findHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

} // namespace

QByteArray UrlRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

void UrlRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray UrlResponse::header(const QByteArray &name) const { return findHeader(headers, name); }
QByteArray DownloadResponse::header(const QByteArray &name) const { return findHeader(headers, name); }

namespace neterror {
Error make(Code code, const QString &message)
{
    return Error{QString::fromLatin1(kDomain), int(code), message};
}
} // namespace neterror
