/*
 * Finds the CA bundle by trying two fixed paths in order and keeps the first hit, or an empty
 * result, in a static.
 */
#include "cafile.h"

#include <QFile>

namespace media {

QString systemCaFile()
{
    static const QString path = [] {
        for (const char *candidate : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
            if (QFile::exists(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        }
        return QString();
    }();
    return path;
}

} // namespace media
