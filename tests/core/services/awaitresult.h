/*
 * Turns a callback-style operation into a value a test can compare. awaitResult() starts the
 * operation, spins the event loop until its completion arrives and returns an Awaited with the
 * result, the number of calls and whether it came synchronously. outcome() then flattens that into
 * strings through the describe() overload for the record type, so a new record type needs its own
 * describe(). The last two helpers build a canned answer for FakeUrlSession and list a request's
 * headers.
 */
#pragma once

// Helpers for adapter tests: run one operation and wait for its single completion, and render
// records as short texts that tables can compare.

#include "core/models/musicsourceprotocol.h"
#include "fakes/fakeurlsession.h"

#include <QtTest>

template <typename T>
struct Awaited {
    std::optional<Result<T>> result;
    int calls = 0;
    bool synchronous = false;   // delivered before the starting call returned
};

// start(completion) begins the operation; waits (bounded) for the completion.
template <typename T, typename Start>
Awaited<T> awaitResult(Start start)
{
    auto state = std::make_shared<Awaited<T>>();
    bool returned = false;
    start([state, &returned](Result<T> r) {
        ++state->calls;
        // returned is still false while start() runs, so a completion from inside that call is
        // marked synchronous.
        state->synchronous = !returned;
        state->result = std::move(r);
    });
    returned = true;
    // A timeout only warns. The result stays empty, and outcome() reports it as "no completion".
    if (!QTest::qWaitFor([&] { return state->calls > 0; }, 20000))
        qWarning("the operation did not complete");
    QCoreApplication::processEvents();   // a second call would show here
    return *state;
}

inline QString describe(const Song &s)
{
    return QStringList{s.name, s.artist, s.album, s.coverURL.value_or(QStringLiteral("<none>")),
                       QString::number(s.duration), musicsource::rawValue(s.source), s.sourceId}
        .join(u'|');
}

inline QString describe(const Playlist &p)
{
    return QStringList{p.sourceId, p.title, p.coverURL, p.playCount, p.description.value_or(QStringLiteral("<none>")),
                       p.author, QString::number(p.total), musicsource::rawValue(p.source)}
        .join(u'|');
}

inline QString describe(const PlaylistSummary &s)
{
    return QStringList{s.title, s.coverURL, s.author, QString::number(s.total), s.playCount,
                       s.description.value_or(QStringLiteral("<none>"))}
        .join(u'|');
}

inline QString describe(const TagCategory &c)
{
    QStringList tags;
    for (const Tag &t : c.tags)
        tags.append(t.id + u'=' + t.name);
    // A category c with tags 1/a and 2/b becomes "c:1=a,2=b"; one without tags ends at the colon.
    return c.name + u':' + tags.join(u',');
}

inline QString describe(const Lyric &l)
{
    return QStringList{l.lyric, l.trans.value_or(QStringLiteral("<none>")), l.roma.value_or(QStringLiteral("<none>")),
                       l.chase.value_or(QStringLiteral("<none>"))}
        .join(u'|');
}

// The rows of a successful list result, or "error <domain> <code>".
template <typename T>
QStringList outcome(const Awaited<QList<T>> &a)
{
    if (!a.result)
        return {QStringLiteral("no completion")};
    if (!a.result->hasValue())
        return {QStringLiteral("error %1 %2").arg(a.result->error().domain).arg(a.result->error().code)};
    // An empty list gives no rows, which differs from both one-line failure texts above.
    QStringList rows;
    for (const T &item : a.result->value())
        rows.append(describe(item));
    return rows;
}

// For single records. A list result matches both templates, and the more specialised one above is
// chosen.
template <typename T>
QStringList outcome(const Awaited<T> &a)
{
    if (!a.result)
        return {QStringLiteral("no completion")};
    if (!a.result->hasValue())
        return {QStringLiteral("error %1 %2").arg(a.result->error().domain).arg(a.result->error().code)};
    return {describe(a.result->value())};
}

inline FakeUrlSession::Canned answer(const QByteArray &body)
{
    // Sets the body alone; the other fields keep the defaults of Canned.
    FakeUrlSession::Canned c;
    c.body = body;
    return c;
}

inline QStringList headerList(const UrlRequest &request)
{
    QStringList out;
    for (const auto &[name, value] : request.headers)
        out.append(QString::fromUtf8(name + ": " + value));
    return out;
}
