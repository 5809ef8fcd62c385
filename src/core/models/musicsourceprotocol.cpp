#include "musicsourceprotocol.h"

namespace adaptererror {

Error make(Code code)
{
    switch (code) {
    case InvalidURL: return Error{QString::fromLatin1(kDomain), code, QStringLiteral("invalidURL")};
    case NoData: return Error{QString::fromLatin1(kDomain), code, QStringLiteral("noData")};
    case InvalidResponse: return Error{QString::fromLatin1(kDomain), code, QStringLiteral("invalidResponse")};
    case EncryptionFailed: return Error{QString::fromLatin1(kDomain), code, QStringLiteral("encryptionFailed")};
    }
    return Error{QString::fromLatin1(kDomain), code, QString()};
}

} // namespace adaptererror
