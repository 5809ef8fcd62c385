/*
 * Searches a song website by reading its HTML: the keyword goes into a search-page request, the
 * page is parsed into rows off the main thread, and each row's id is then used to ask for a
 * preview address. Those look-ups share one batch, which holds the answers by row, the counters
 * and the caller's completion; it ends at the last answer or at a deadline, whichever comes first.
 * Tag and playlist listings answer at once with empty lists, while summary and lyrics answer with
 * an error.
 */
#include "orvekapiservice.h"

#include "orvekhosts.h"
#include "core/services/webapi.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <memory>

namespace {

const QByteArray kUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Mobile/15E148 Safari/604.1";

QString siteAddress(const QString &pathAndQuery)
{
    return QStringLiteral("https://") + QString::fromLatin1(orvekhosts::kSite) + pathAndQuery;
}

Error unsupported(const QString &what)
{
    return Error{QStringLiteral("OrvekAPIService"), -1, what + QStringLiteral(" not supported")};
}

bool isSuccessStatus(int status) { return status >= 200 && status < 300; }

std::optional<QString> firstCapture(const QString &text, const QRegularExpression &pattern)
{
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    // Group 1 must have taken part in the match. An empty capture still counts: "<h3></h3>" gives
    // an empty string, not nothing.
    if (!match.hasMatch() || match.lastCapturedIndex() < 1 || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1);
}

QString decodedHTML(const QString &fragment)
{
    return QTextDocumentFragment::fromHtml(fragment).toPlainText();
}

// Markup dropped, entities decoded, trimmed; the fallback only when the element is missing.
QString plainTextOf(const QString &block, const QRegularExpression &pattern, const QString &fallback)
{
    // Trimming follows decoding so that leading or trailing spaces written as entities are removed
    // too.
    const auto html = firstCapture(block, pattern);
    return html ? decodedHTML(*html).trimmed() : fallback;
}

Song songFor(const OrvekAPIService::SearchItem &item, const QString &previewUrl)
{
    Song song;
    song.name = item.name;
    song.artist = item.artist;
    song.album = QStringLiteral("Orvek");
    song.coverURL = item.coverURL;
    song.duration = 0;
    // The enum value alone does not identify an Orvek song; customSourceId and the raw JSON's
    // "source" both hold "ov", the same text id() returns.
    song.source = MusicSource::kuwo;
    song.sourceId = item.songId;
    song.customSourceId = QStringLiteral("ov");
    const QJsonObject raw{
        {QStringLiteral("id"), item.songId},
        {QStringLiteral("name"), item.name},
        {QStringLiteral("artist"), item.artist},
        {QStringLiteral("source"), QStringLiteral("ov")},
        {QStringLiteral("previewUrl"), previewUrl},
    };
    song.rawJson = QString::fromUtf8(QJsonDocument(raw).toJson(QJsonDocument::Compact));
    return song;
}

} // namespace

OrvekAPIService::OrvekAPIService(UrlSession *session, Clock *clock)
    : m_session(session), m_clock(clock ? clock : Clock::system())
{
}

QList<SortOption> OrvekAPIService::sortOptions() const
{
    return {{QStringLiteral("默认"), QStringLiteral("default")}};
}

void OrvekAPIService::fetchTags(Completion<QList<TagCategory>> completion) { completion(QList<TagCategory>{}); }

void OrvekAPIService::fetchPlaylists(const std::optional<Tag> &, const QString &, int,
                                     Completion<QList<Playlist>> completion)
{
    completion(QList<Playlist>{});
}

void OrvekAPIService::fetchPlaylistDetail(const QString &, Completion<QList<Song>> completion)
{
    completion(QList<Song>{});
}

void OrvekAPIService::searchPlaylists(const QString &, int, Completion<QList<Playlist>> completion)
{
    completion(QList<Playlist>{});
}

void OrvekAPIService::fetchPlaylistSummary(const QString &, Completion<PlaylistSummary> completion)
{
    completion(unsupported(QStringLiteral("Playlist summary")));
}

void OrvekAPIService::fetchLyric(const QString &, Completion<Lyric> completion)
{
    completion(unsupported(QStringLiteral("Lyric")));
}

QList<OrvekAPIService::SearchItem> OrvekAPIService::parseSearchHTML(const QString &page)
{
    // Dots match line breaks and case is ignored. The lazy body stops at the first closing a and
    // li pair, so each row stays separate. A link to /song/123.html gives id 123 and the markup
    // inside the link; a link whose id is not all digits is no row.
    static const QRegularExpression row(
        QStringLiteral(R"re((?is)<li>\s*<a\s+href="/song/(\d+)\.html">(.*?)</a>\s*</li>)re"));
    static const QRegularExpression title(QStringLiteral("(?is)<h3>(.*?)</h3>"));
    static const QRegularExpression singer(QStringLiteral("(?is)<p>(.*?)</p>"));
    // Matches only when src is the first attribute and double-quoted; otherwise coverURL stays
    // unset.
    static const QRegularExpression image(QStringLiteral(R"re((?is)<img\s+src="([^"]+)")re"));
    QList<SearchItem> items;
    if (!row.isValid())
        return items;
    for (auto it = row.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(1) < 0 || match.capturedStart(2) < 0)
            continue;
        const QString block = match.captured(2);
        SearchItem item;
        item.songId = match.captured(1);
        item.name = plainTextOf(block, title, QStringLiteral("未知歌曲"));
        item.artist = plainTextOf(block, singer, QStringLiteral("未知歌手"));
        if (auto cover = firstCapture(block, image))
            item.coverURL = cover->trimmed();
        items.append(item);
    }
    return items;
}

void OrvekAPIService::searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion)
{
    const QString trimmed = keyword.trimmed();
    if (trimmed.isEmpty())
        return completion(QList<Song>{});
    QString query = QStringLiteral("?");
    // The page number is sent from page 2 on: page 3 for "abc" gives "?page=3&keyword=abc", page 1
    // just "?keyword=abc".
    if (page > 1)
        query += QStringLiteral("page=") + QString::number(page) + QLatin1Char('&');
    query += QStringLiteral("keyword=") + webapi::encoded(trimmed);
    const QUrl url(siteAddress(QStringLiteral("/search.html") + query), QUrl::StrictMode);
    if (!url.isValid())
        return completion(adaptererror::make(adaptererror::InvalidURL));

    UrlRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(15);
    request.setHeader("User-Agent", kUserAgent);
    request.setHeader("Referer", siteAddress(QStringLiteral("/")).toUtf8());
    m_session->dataTask(request, &m_context, [this, completion](Result<UrlResponse> response) {
        if (!response)
            return completion(response.error());
        // An error page is the site's failure, not an empty result.
        if (!isSuccessStatus(response->status))
            return completion(adaptererror::make(adaptererror::InvalidResponse));
        // A successful answer that is empty or not valid UTF-8 counts as no results, unlike a
        // failed status, which is an error.
        const auto page = webapi::strictUtf8(response->bodyOrEmpty());
        if (!page || page->isEmpty())
            return completion(QList<Song>{});
        // The page's HTML is parsed off the main thread.
        dispatch::globalThenMain<QList<SearchItem>>(
            &m_context, [html = *page] { return parseSearchHTML(html); },
            [this, completion](QList<SearchItem> items) {
                // An empty list must be answered here: a batch without rows starts no look-up, so
                // no answer would ever finish it and the caller would wait for the deadline.
                if (items.isEmpty())
                    return completion(QList<Song>{});
                attachPreviewURLs(items, completion);
            });
    });
}

void OrvekAPIService::attachPreviewURLs(const QList<SearchItem> &items, Completion<QList<Song>> completion)
{
    // Look-ups run a few at a time; each answer lands at its row's position, so the songs keep
    // the page order however the answers arrive. A stalling endpoint cannot hold the page: at
    // the deadline the page is delivered, rows still waiting without a preview.
    struct Batch {
        QList<SearchItem> items;
        QList<std::optional<QString>> previews;
        // next counts rows started and done counts rows answered, so next minus done is the number
        // of look-ups in flight. With 10 rows, next is 6 and done 0 once the first requests are
        // out.
        qsizetype next = 0;
        qsizetype done = 0;
        // Also marks the batch as open: once null, the songs were delivered, and later answers or
        // starts do nothing.
        Completion<QList<Song>> completion;
        std::function<void()> startNext;
        Clock::TimerId deadline = 0;

        // Reached from the last answer or from the deadline; whichever comes second finds no
        // completion and returns.
        void finish(Clock *clock)
        {
            if (!completion)
                return;
            if (deadline)
                clock->cancel(deadline);
            deadline = 0;
            QList<Song> songs;
            songs.reserve(items.size());
            for (qsizetype i = 0; i < items.size(); ++i)
                songs.append(songFor(items.at(i), previews.at(i).value_or(QString())));
            // Moved out and cleared before the call, so anything the caller triggers from it
            // already sees a closed batch.
            auto deliver = std::move(completion);
            completion = nullptr;
            startNext = nullptr;   // ends the cycle between the batch and its starter
            deliver(songs);
        }
    };
    auto batch = std::make_shared<Batch>();
    batch->items = items;
    batch->previews.resize(items.size());
    batch->completion = std::move(completion);
    std::weak_ptr<Batch> weak = batch;
    Clock *clock = m_clock;
    // Starts the next waiting row, if there is one. The batch is captured weakly because this
    // function is stored in the batch itself, and a strong pointer would keep it alive. A running
    // look-up's callback holds the strong one.
    batch->startNext = [this, weak, clock] {
        auto b = weak.lock();
        if (!b || !b->completion || b->next >= b->items.size())
            return;
        const qsizetype index = b->next++;
        fetchPreviewURL(b->items.at(index).songId, [b, index, clock](std::optional<QString> address) {
            if (!b->completion)
                return;   // the page was delivered at its deadline
            b->previews[index] = address;
            // A failed look-up counts as done too, with no address, so one bad row cannot hold
            // back the rest.
            if (++b->done == b->items.size())
                return b->finish(clock);
            // Each answer starts at most one successor, so the number running never exceeds the
            // initial starts.
            if (b->startNext)
                b->startNext();
        });
    };
    QPointer<QObject> context(&m_context);
    // Scheduled before the first look-up, because one can answer directly, and finish then needs
    // the timer id to cancel it. The time for fetching and parsing the search page is not part of
    // this limit.
    batch->deadline = m_clock->schedule(kPreviewLookupDeadline, [batch, clock, context] {
        // Cleared first, so finish does not cancel a timer that has already fired.
        batch->deadline = 0;
        // The timer belongs to the clock and may outlive the adapter; in that case nothing is
        // delivered.
        if (context)
            batch->finish(clock);
    });
    // With 4 rows, the fifth and sixth calls find nothing left to start. The check is needed
    // because finish clears startNext, which can happen inside this loop when look-ups answer
    // directly.
    for (int i = 0; i < kMaxConcurrentPreviewLookups; ++i) {
        if (batch->startNext)
            batch->startNext();
    }
}

void OrvekAPIService::fetchPreviewURL(const QString &songId, std::function<void(std::optional<QString>)> completion)
{
    const QUrl url(siteAddress(QStringLiteral("/api/playurl.php?id=") + webapi::encoded(songId)), QUrl::StrictMode);
    if (!url.isValid())
        return completion(std::nullopt);
    UrlRequest request;
    request.url = url;
    // Shorter than the 20-second page deadline, so a look-up that times out can still hand its
    // place to a waiting row; a second full timeout in that place would pass the deadline.
    request.timeout = std::chrono::seconds(12);
    request.setHeader("User-Agent", kUserAgent);
    request.setHeader("Referer",
                      siteAddress(QStringLiteral("/song/") + webapi::encoded(songId) + QStringLiteral(".html")).toUtf8());
    m_session->dataTask(request, &m_context, [completion](Result<UrlResponse> response) {
        if (!response || !isSuccessStatus(response->status))
            return completion(std::nullopt);
        const auto text = webapi::strictUtf8(response->bodyOrEmpty());
        if (!text)
            return completion(std::nullopt);
        const QString address = text->trimmed();
        const QString lower = address.toLower();
        // A PHP warning can arrive as the body of a successful answer, so the text is checked as
        // well as the status.
        if (lower.contains(QLatin1String("<b>warning</b>")) || lower.contains(QLatin1String("get_headers()")))
            return completion(std::nullopt);
        // Only a real web address may become a track's stream. The service's addresses may hold
        // spaces and other characters a strict parser refuses: those are percent-encoded, while
        // an address that is already clean is kept exactly as given.
        const bool clean = QUrl(address, QUrl::StrictMode).isValid();
        const QUrl parsed(address, QUrl::TolerantMode);
        // An empty body fails the test below because an empty URL is invalid, and a bare path
        // fails it for having no host.
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || parsed.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return completion(std::nullopt);
        // A path such as "/my song.mp3" fails the strict parse and is returned as
        // "/my%20song.mp3".
        completion(clean ? address : parsed.toString(QUrl::FullyEncoded));
    });
}
