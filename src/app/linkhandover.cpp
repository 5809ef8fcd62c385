#include "linkhandover.h"

#include <dbus/dbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// libdbus is loaded only when an instance may be running: a first start goes straight to the
// app without loading it (and the libraries under it).
struct DBus {
    decltype(&::dbus_error_init) error_init;
    decltype(&::dbus_error_free) error_free;
    decltype(&::dbus_error_has_name) error_has_name;
    decltype(&::dbus_validate_utf8) validate_utf8;
    decltype(&::dbus_bus_get_private) bus_get_private;
    decltype(&::dbus_connection_set_exit_on_disconnect) connection_set_exit_on_disconnect;
    decltype(&::dbus_connection_send_with_reply_and_block) connection_send_with_reply_and_block;
    decltype(&::dbus_connection_close) connection_close;
    decltype(&::dbus_connection_unref) connection_unref;
    decltype(&::dbus_message_new_method_call) message_new_method_call;
    decltype(&::dbus_message_append_args) message_append_args;
    decltype(&::dbus_message_set_auto_start) message_set_auto_start;
    decltype(&::dbus_message_unref) message_unref;
};

template <typename F>
bool resolve(void *library, F &slot, const char *name)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// The loaded functions, or null (no libdbus: no bus to hand anything over on).
const DBus *dbus()
{
    static const DBus *loaded = [] () -> const DBus * {
        void *library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static DBus d;
        const bool ok = resolve(library, d.error_init, "dbus_error_init")
            && resolve(library, d.error_free, "dbus_error_free")
            && resolve(library, d.error_has_name, "dbus_error_has_name")
            && resolve(library, d.validate_utf8, "dbus_validate_utf8")
            && resolve(library, d.bus_get_private, "dbus_bus_get_private")
            && resolve(library, d.connection_set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect")
            && resolve(library, d.connection_send_with_reply_and_block, "dbus_connection_send_with_reply_and_block")
            && resolve(library, d.connection_close, "dbus_connection_close")
            && resolve(library, d.connection_unref, "dbus_connection_unref")
            && resolve(library, d.message_new_method_call, "dbus_message_new_method_call")
            && resolve(library, d.message_append_args, "dbus_message_append_args")
            && resolve(library, d.message_set_auto_start, "dbus_message_set_auto_start")
            && resolve(library, d.message_unref, "dbus_message_unref");
        return ok ? &d : nullptr;   // the library stays loaded for the process
    }();
    return loaded;
}

bool isNoOwner(const DBus &d, const DBusError &error)
{
    return d.error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN) || d.error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER);
}

} // namespace

std::string lockFilePath()
{
    // Where the app keeps its data (Qt's AppDataLocation for organisation "Tavrin", application
    // "tavrin") and InstanceLock's file in it.
    std::string base;
    if (const char *dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
        base = dataHome;
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    }
    if (base.empty() || base.front() != '/')
        return {};
    return base + "/Tavrin/tavrin/.tavrin.lock";
}

bool mayBeRunning(const std::string &lockFile)
{
    if (lockFile.empty())
        return true;
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno != ENOENT;   // no lock file: no app ever used this folder
    // A shared lock, given back at once: an app holds its lock exclusively. An app that tries to
    // take it in this moment waits for it (InstanceLock).
    int result;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    ::close(fd);
    return result != 0;   // held, or it cannot be told
}

std::optional<int> handToRunningInstance(int argc, char **argv, const char *service)
{
    const char *link = linkArgument(argc, argv);
    const DBus *d = dbus();
    if (!d)
        return std::nullopt;   // no libdbus: the app's own path decides
    // Links the fast path cannot send as they are (over the limit, not UTF-8) take the full path,
    // which tells the user why.
    if (std::strlen(link) > size_t(kMaxLinkBytes) || !d->validate_utf8(link, nullptr))
        return std::nullopt;

    DBusError error;
    d->error_init(&error);
    // A private connection, closed again before this process may become the app.
    DBusConnection *bus = d->bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        d->error_free(&error);
        return std::nullopt;   // no bus: nothing to share with
    }
    d->connection_set_exit_on_disconnect(bus, FALSE);
    std::optional<int> result;
    DBusMessage *call = d->message_new_method_call(service, kPath, kService, kMethod);
    if (call && d->message_append_args(call, DBUS_TYPE_STRING, &link, DBUS_TYPE_INVALID)) {
        // Never let the bus start anything for this name: a running app holds it or none does.
        d->message_set_auto_start(call, FALSE);
        DBusMessage *reply = d->connection_send_with_reply_and_block(bus, call, kTimeoutMs, &error);
        if (reply) {
            result = 0;
            d->message_unref(reply);
        } else if (!isNoOwner(*d, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.message ? error.message : "the running app did not answer");
            result = 1;
        }
        d->error_free(&error);
    }
    if (call)
        d->message_unref(call);
    d->connection_close(bus);
    d->connection_unref(bus);
    return result;
}
} // namespace linkhandover
