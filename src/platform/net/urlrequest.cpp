/*
 * Stores and looks up headers by name, builds and recognises the error for a refused local
 * address, and decides which IP addresses count as local. Header lookups share one linear search.
 * Address checks go through refuses, which combines the fixed ranges with one process-wide switch
 * for loopback.
 */
#include "urlsession.h"

#include <QHostAddress>

#include <atomic>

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

// Overwrites the first match where it stands, keeping its position and spelling; later duplicates
// stay, and a new name goes to the end.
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

namespace {
// Written by localAddressRefused and cut off again by refusedHost, so both must use this one
// constant.
const QString kRefusedPrefix = QStringLiteral("已阻止访问本机或局域网地址 ");
}

Error localAddressRefused(const QString &host)
{
    return make(LocalAddressRefused, kRefusedPrefix + host);
}

QString refusedHost(const Error &error)
{
    if (error.domain != QLatin1String(kDomain) || error.code != LocalAddressRefused || !error.message.startsWith(kRefusedPrefix))
        return {};
    return error.message.mid(kRefusedPrefix.size());
}
} // namespace neterror

namespace netpolicy {
bool isLocalNetworkAddress(const QHostAddress &input)
{
    QHostAddress address = input;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);   // also takes ::ffff:a.b.c.d
    // Set for plain IPv4 as well as the mapped form, so both take this branch.
    if (mapped) {
        const quint32 a = v4 >> 24;
        const quint32 b = (v4 >> 16) & 0xff;
        // The mask covers 172.16 to 172.31: for 172.20, 20 & 0xf0 is 16; for 172.32 it is 32, so
        // not local.
        return a == 0 || a == 127 || a == 10 || (a == 172 && (b & 0xf0) == 16) || (a == 192 && b == 168)
               || (a == 169 && b == 254);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return true;   // not an address we can judge: never connect to it
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    bool zeroPrefix = true;   // :: and ::1, and the old IPv4-compatible form ::a.b.c.d
    for (int i = 0; i < 12; ++i)
        zeroPrefix = zeroPrefix && bytes[i] == 0;
    if (zeroPrefix)
        return true;
    // The masks ignore the bits after the prefix: fc and fd both match, as do fe80 to febf.
    return (bytes[0] & 0xfe) == 0xfc || (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80);
}

namespace {
std::atomic<bool> loopbackAllowed{false};
}

bool refuses(const QHostAddress &address)
{
    // The switch exempts loopback alone; 192.168.x.x stays refused.
    return isLocalNetworkAddress(address) && !(loopbackAllowed && address.isLoopback());
}

void allowLoopbackForTesting(bool allowed)
{
    loopbackAllowed = allowed;
}
} // namespace netpolicy
