// Until the URL session's host map is on this branch: addresses pass unchanged. A weak symbol,
// so the real one wins as soon as it is linked.
#include "platform/net/urlsession.h"

namespace hostmap {
__attribute__((weak)) QUrl apply(const QUrl &url) { return url; }
} // namespace hostmap
