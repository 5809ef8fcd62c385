/*
 * Turns an adapter error code into a complete Error, so that domain, number and user text are set
 * in one place and always agree.
 */
#include "musicsourceprotocol.h"

namespace adaptererror {

QString text(Code code)
{
    switch (code) {
    case InvalidURL: return QStringLiteral("请求地址无效");
    case NoData: return QStringLiteral("没有收到数据");
    case InvalidResponse: return QStringLiteral("返回的数据无法识别");
    case EncryptionFailed: return QStringLiteral("请求加密失败");
    }
    return QString();
}

Error make(Code code)
{
    return Error{QString::fromLatin1(kDomain), code, text(code)};
}

} // namespace adaptererror
