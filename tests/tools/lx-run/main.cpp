// lx-run: loads custom-source scripts into a JSEngine as the app does, runs one request through
// the engine's own resolution and prints one line of JSON. A tool for tests; not installed.

#include "core/engine/jsengine.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/urlsession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {

// Prints compact JSON, which escapes line breaks inside strings, so each result stays on one line.
// QJsonObject keeps its keys sorted, so the order written in the code does not show: a failure
// prints code, domain, message, ok. Tests that compare whole lines rely on this.
void printLine(const QJsonObject &object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Shared by the three completions, whatever their Result carries. True means the error has been
// printed and the caller must not read the value; false means nothing was printed and the value is
// there.
template <typename T>
bool printFailure(const Result<T> &result)
{
    if (result)
        return false;
    printLine({{"ok", false}, {"domain", result.error().domain}, {"code", result.error().code},
               {"message", result.error().message}});
    return true;
}

// Completions may run inside the call, before the loop starts: quit from the loop.
void quitSoon()
{
    // QCoreApplication::quit() does nothing while no loop is running, so a direct call from an
    // early completion would leave exec() waiting for ever. The queued call waits as an event
    // until exec() picks it up.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// Writes to stderr only, so stdout stays empty whenever the exit code is 1. main() returns the
// value as its own exit code.
int usageError(const QCommandLineParser &parser, const QString &message)
{
    QTextStream err(stderr);
    err << "lx-run: " << message << "\n\n" << parser.helpText();
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs one request through custom-source scripts."));
    parser.addHelpOption();
    parser.addOptions({
        {"script", "A script to load (repeatable, in load order).", "FILE"},
        {"action", "musicUrl, lyric or search.", "ACTION"},
        {"source", "The source code to ask for.", "CODE"},
        {"quality", "Quality key for musicUrl (default 128k).", "Q", "128k"},
        {"info", "Song description as a JSON object (musicUrl, lyric).", "JSON", "{}"},
        {"keyword", "Search text (search).", "TEXT"},
        {"page", "Search page (default 1).", "N", "1"},
    });
    // parse() only reports errors, where process() would print and exit by itself. That keeps
    // every bad command line on the usageError() path, but it also means --help must be handled by
    // hand, before the checks for required options.
    if (!parser.parse(app.arguments()))
        return usageError(parser, parser.errorText());
    if (parser.isSet("help")) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    const QStringList files = parser.values("script");
    const QString action = parser.value("action");
    const QString source = parser.value("source");
    if (files.isEmpty())
        return usageError(parser, QStringLiteral("at least one --script is required"));
    // Nothing but these three names gets past here, so the last else branch below can take the
    // action to be search.
    if (action != QLatin1String("musicUrl") && action != QLatin1String("lyric") && action != QLatin1String("search"))
        return usageError(parser, QStringLiteral("--action must be musicUrl, lyric or search"));
    if (source.isEmpty())
        return usageError(parser, QStringLiteral("--source is required"));
    QJsonParseError jsonError;
    // The default {} passes. Text such as [1] parses without an error but is an array, so it needs
    // the second test. The check also runs for search, which does not use the value.
    const QJsonDocument info = QJsonDocument::fromJson(parser.value("info").toUtf8(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError || !info.isObject())
        return usageError(parser, QStringLiteral("--info must be a JSON object"));
    bool pageOk = false;
    const int page = parser.value("page").toInt(&pageOk);
    if (!pageOk)
        return usageError(parser, QStringLiteral("--page must be an integer"));
    if (action == QLatin1String("search") && !parser.isSet("keyword"))
        return usageError(parser, QStringLiteral("--keyword is required for search"));

    // Every file is read before the engine is made, so one unreadable path ends the run with exit
    // code 1 and no script loaded. The list keeps the order of the --script options.
    QStringList scripts;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return usageError(parser, QStringLiteral("cannot read %1").arg(path));
        scripts.append(QString::fromUtf8(file.readAll()));
    }

    // A private store: the run must not read or change the user's settings.
    MemorySettingsStore settings;
    // The engine is given the address of settings, so settings must be declared first: locals are
    // destroyed in reverse order.
    JSEngine engine(&settings, UrlSession::shared(), Clock::system());
    engine.loadScripts(scripts);

    if (action == QLatin1String("musicUrl")) {
        engine.resolveMusicUrl(source, info.object(), parser.value("quality"), 0,
                               [](Result<ScriptEngine::ResolvedUrl> r) {
            if (!printFailure(r))
                printLine({{"ok", true}, {"value", QJsonObject{{"url", r->url}, {"scriptName", r->scriptName},
                                                              {"handlerIndex", r->handlerIndex}}}});
            quitSoon();
        });
    } else if (action == QLatin1String("lyric")) {
        engine.resolveLyrics(source, info.object(), [](Result<QString> r) {
            if (!printFailure(r))
                printLine({{"ok", true}, {"value", *r}});
            quitSoon();
        });
    } else {
        engine.searchSongs(source, parser.value("keyword"), page, [](Result<QList<Song>> r) {
            if (!printFailure(r)) {
                QJsonArray songs;
                for (const Song &song : *r)
                    songs.append(song.toJson());
                printLine({{"ok", true}, {"value", songs}});
            }
            quitSoon();
        });
    }
    // Blocks until a completion has called quitSoon(), so each completion must do so on success
    // and on failure. A failed request still ends with exit code 0; callers tell the two apart by
    // the ok field.
    app.exec();
    return 0;
}
