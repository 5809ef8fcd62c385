#include "linkhandover.h"

#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace linkhandover {
namespace {
constexpr char kMethod[] = "OpenLink";
constexpr int kTimeoutMs = 5000;

const char *linkArgument(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strncasecmp(argv[i], "veltune:", 8) == 0)
            return argv[i];
    }
    return "";
}

bool isNoOwner(const DBusError &error)
{
    return dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN)
        || dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER);
}
} // namespace

std::optional<int> handToRunningInstance(int argc, char **argv, const char *service)
{
    const char *link = linkArgument(argc, argv);
    // Links the fast path cannot send as they are (over the limit, not UTF-8) take the full path,
    // which tells the user why.
    if (std::strlen(link) > size_t(kMaxLinkBytes) || !dbus_validate_utf8(link, nullptr))
        return std::nullopt;

    DBusError error;
    dbus_error_init(&error);
    // A private connection, closed again before this process may become the app.
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return std::nullopt;   // no bus: nothing to share with
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    std::optional<int> result;
    DBusMessage *call = dbus_message_new_method_call(service, kPath, kService, kMethod);
    if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &link, DBUS_TYPE_INVALID)) {
        // Never let the bus start anything for this name: a running app holds it or none does.
        dbus_message_set_auto_start(call, FALSE);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, call, kTimeoutMs, &error);
        if (reply) {
            result = 0;
            dbus_message_unref(reply);
        } else if (!isNoOwner(error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.message ? error.message : "the running app did not answer");
            result = 1;
        }
        dbus_error_free(&error);
    }
    if (call)
        dbus_message_unref(call);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return result;
}
} // namespace linkhandover
