#include "scenebackend.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>

#include <algorithm>

#if defined(TAVRIN_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#endif

namespace scenebackend {

bool prefersSoftware(const Machine &machine)
{
    if (machine.backendForced || machine.platform != u"xcb")
        return false;
    if (machine.hasNvidia)
        return false;
    // Mesa draws on the GPU only through DRI, which needs both the server's extension and a
    // local render node; without either it falls back to its CPU rasteriser.
    return !(machine.serverHasDri && machine.hasRenderNode);
}

namespace {

#if defined(TAVRIN_HAVE_XCB)
bool serverHasExtension(xcb_connection_t *c, const char *name)
{
    xcb_query_extension_reply_t *reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(std::strlen(name)), name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}
#endif

Machine thisMachine()
{
    Machine machine;
    machine.platform = QGuiApplication::platformName();
    machine.backendForced = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    if (machine.backendForced || machine.platform != u"xcb")
        return machine;
    machine.hasNvidia = QFileInfo::exists(QStringLiteral("/dev/nvidiactl"));
    // By hand: a name filter is a regular expression compiled before the first frame.
    const QStringList nodes = QDir(QStringLiteral("/dev/dri")).entryList(QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    machine.hasRenderNode = std::any_of(nodes.cbegin(), nodes.cend(),
                                        [](const QString &name) { return name.startsWith(QLatin1String("renderD")); });
#if defined(TAVRIN_HAVE_XCB)
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
        machine.serverHasDri = serverHasExtension(c, "DRI3") || serverHasExtension(c, "DRI2");
#endif
    return machine;
}

} // namespace

bool chooseForThisMachine()
{
    if (!prefersSoftware(thisMachine()))
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // That renderer paints with QPainter, which splits every fill taller than about a hundred
    // rows over the global thread pool: waking a dozen threads for each strip of a small
    // repaint (a turning cover, ten times a second) costs more than the strips. Two keep the
    // split for large repaints.
    QThreadPool::globalInstance()->setMaxThreadCount(std::min(2, QThreadPool::globalInstance()->maxThreadCount()));
    return true;
}

} // namespace scenebackend
