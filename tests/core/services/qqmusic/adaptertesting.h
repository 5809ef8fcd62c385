#pragma once

// Helpers shared by the adapter tests: run an operation to its completion and describe
// results as short texts that a _data() table can hold.

#include "core/models/musicsourceprotocol.h"
#include "fakes/fakeurlsession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace adaptertesting {

// Starts op and waits for its completion (generous bound, no fixed sleep). Fails the test when
// the completion never runs; counts calls so a second call is caught.
template <typename T>
Result<T> await(const std::function<void(MusicSourceProtocol::Completion<T>)> &op, int *calls = nullptr)
{
    std::optional<Result<T>> out;
    int count = 0;
    op([&](Result<T> r) {
        ++count;
        out = std::move(r);
    });
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 20000))
        return Error{QStringLiteral("test"), -99, QStringLiteral("completion never ran")};
    QTest::qWait(0);   // let a stray second call show
    if (calls)
        *calls = count;
    return *out;
}

inline QString describe(const Error &e) { return QStringLiteral("error:%1/%2").arg(e.domain).arg(e.code); }

inline QString describe(const Playlist &p)
{
    return QStringList{p.sourceId, p.title, p.coverURL, p.playCount, p.description.value_or(QStringLiteral("<none>")),
                       p.author, QString::number(p.total), musicsource::rawValue(p.source)}
        .join(QLatin1Char('|'));
}

inline QString describe(const Song &s)
{
    return QStringList{s.name, s.artist, s.album, s.coverURL.value_or(QStringLiteral("<none>")),
                       QString::number(s.duration), musicsource::rawValue(s.source), s.sourceId}
        .join(QLatin1Char('|'));
}

inline QString describe(const TagCategory &c)
{
    QStringList tags;
    for (const Tag &t : c.tags)
        tags.append(t.id + QLatin1Char('=') + t.name);
    return c.name + QLatin1Char(':') + tags.join(QLatin1Char(','));
}

inline QString describe(const PlaylistSummary &s)
{
    return QStringList{s.title, s.coverURL, s.author, QString::number(s.total), s.playCount,
                       s.description.value_or(QStringLiteral("<none>"))}
        .join(QLatin1Char('|'));
}

inline QString describe(const Lyric &l)
{
    return QStringList{l.lyric, l.trans.value_or(QStringLiteral("<none>")), l.roma.value_or(QStringLiteral("<none>")),
                       l.chase.value_or(QStringLiteral("<none>"))}
        .join(QLatin1Char('|'));
}

template <typename T>
QString describe(const QList<T> &list)
{
    QStringList parts;
    for (const T &item : list)
        parts.append(describe(item));
    return parts.join(QLatin1Char(';'));
}

template <typename T>
QString describe(const Result<T> &r)
{
    return r ? describe(*r) : describe(r.error());
}

// The answer every request gets.
inline void answerAll(FakeUrlSession &session, const QByteArray &body, int status = 200)
{
    session.setHandler([body, status](const UrlRequest &) {
        FakeUrlSession::Canned c;
        c.status = status;
        c.body = body;
        return c;
    });
}

inline QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

inline QJsonObject jsonObject(const QByteArray &bytes) { return QJsonDocument::fromJson(bytes).object(); }

} // namespace adaptertesting
