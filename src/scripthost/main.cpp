// The script host: runs the user's custom-source scripts in a process of its own, so a script
// that exhausts memory or crashes takes down only this process. Spoken to over stdin/stdout.

#include "scripthostserver.h"

#include <QCoreApplication>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // Never outlive the app.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The protocol keeps the original stdout; anything else printed goes to stderr.
    const int protocolOut = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    QCoreApplication app(argc, argv);
    ScriptHostServer server(STDIN_FILENO, protocolOut);
    return app.exec();
}
