// "tavrin": the small program a user starts. When a Tavrin runs already it hands the song link
// over and ends, having loaded nothing but libdbus; otherwise it becomes the app (the same
// process, so its id and environment stay), which then claims the bus name itself. When no
// process holds the data folder's lock, it becomes the app without loading libdbus at all.
#include "linkhandover.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
// The app's program beside this one.
std::string appPath()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "tavrin-app";
    self[n] = '\0';
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + "tavrin-app";
}
} // namespace

int main(int argc, char *argv[])
{
    // The smoke start never hands over: it must build the window.
    const char *exitAfterStart = std::getenv("TAVRIN_EXIT_AFTER_START");
    if ((!exitAfterStart || std::strcmp(exitAfterStart, "1") != 0) && linkhandover::mayBeRunning(linkhandover::lockFilePath())) {
        if (const std::optional<int> code = linkhandover::handToRunningInstance(argc, argv))
            return *code;
    }
    const std::string app = appPath();
    execv(app.c_str(), argv);
    std::fprintf(stderr, "tavrin: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 1;
}
