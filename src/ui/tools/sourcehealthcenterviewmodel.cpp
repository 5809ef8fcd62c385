/*
 * Checks every source at once and publishes the results as cards sorted by name. runCheck makes a
 * Run with one SourceState for each source, which then passes through search, quality tests with
 * download probes, and lyric. finishSource counts sources off, and finishRun publishes when none
 * is pending, when the deadline fires or on cancel. Callbacks hold the Run and SourceState by
 * shared pointer and ask isLive first, so late answers are dropped. State is changed on the main
 * thread, where onMain brings the services' answers.
 */
#include "sourcehealthcenterviewmodel.h"

#include "appservices.h"
#include "core/models/audioqualitymanager.h"
#include "core/models/musicsource.h"
#include "core/models/musicsourceprotocol.h"
#include "core/player/sourceresolver.h"
#include "downloadprobe.h"
#include "platform/dispatch/dispatch.h"
#include "toolslogic.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>

// ---- The cards ----

int SourceHealthListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: Qt asks for the children of a row with a valid parent, and there are none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SourceHealthListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case IdRole: return r.id;
    case NameRole: return r.name;
    case TypeRole: return r.type;
    case MessageRole: return r.message;
    case LatencyTextRole: return r.latencyText;
    case SongCountTextRole: return r.songCountText;
    case SearchOkRole: return r.searchOK;
    case ResolveOkRole: return r.resolveOK;
    case DownloadOkRole: return r.downloadOK;
    case LyricOkRole: return r.lyricOK;
    case PlayableTextRole: return r.playableText;
    case PlayableEmptyRole: return r.playableEmpty;
    case DownloadableTextRole: return r.downloadableText;
    case DownloadableEmptyRole: return r.downloadableEmpty;
    case ScoreTextRole: return r.scoreText;
    case HealthyRole: return r.healthy;
    default: return {};
    }
}

QHash<int, QByteArray> SourceHealthListModel::roleNames() const
{
    // Delegates bind to these strings. The id is exposed as sourceId because QML reserves the word
    // id.
    return {{IdRole, "sourceId"}, {NameRole, "name"}, {TypeRole, "kind"}, {MessageRole, "message"},
            {LatencyTextRole, "latencyText"}, {SongCountTextRole, "songCountText"}, {SearchOkRole, "searchOK"},
            {ResolveOkRole, "resolveOK"}, {DownloadOkRole, "downloadOK"}, {LyricOkRole, "lyricOK"},
            {PlayableTextRole, "playableText"}, {PlayableEmptyRole, "playableEmpty"},
            {DownloadableTextRole, "downloadableText"}, {DownloadableEmptyRole, "downloadableEmpty"},
            {ScoreTextRole, "scoreText"}, {HealthyRole, "healthy"}};
}

void SourceHealthListModel::setRows(QList<Row> rows)
{
    // A run replaces every result at once.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// ---- One run ----

struct SourceHealthCenterViewModel::SourceState {
    // Filled in stage by stage, so a run that ends early can still publish what was found.
    SourceHealthItem item;
    QString sourceId;          // the platform code or the script source's own id
    // Tells a source that answered and was cut off later from one that stayed silent.
    bool searchAnswered = false;
    // Set once, by finishSource; from then on isLive refuses further answers for this source.
    bool done = false;
    // This source's quality test, while it runs.
    int qualitiesPending = 0;
    // Labels in the order the answers arrive; record() in testQualitySupport puts them in display
    // order.
    QStringList playable;
    QStringList downloadable;
};

struct SourceHealthCenterViewModel::Run {
    QList<std::shared_ptr<SourceState>> sources;
    // Sources not yet done. Reaching zero ends the run.
    int pending = 0;
    bool finished = false;
    // 0 means no timer is waiting.
    Clock::TimerId deadline = 0;
    // Downloads in flight, kept so that ending the run can cancel them.
    QSet<UrlSession::TaskId> probes;
};

namespace {

// The platforms' own adapters, in the order of their rows.
QList<SourceHealthCenterViewModel::NativeService> nativesOf(const AppServices &services)
{
    QList<SourceHealthCenterViewModel::NativeService> natives;
    for (const PlatformRow &row : musicsource::rows()) {
        // A platform without an adapter gets no card at all, rather than a failing one.
        if (MusicSourceProtocol *adapter = services.adapters.value(row.code))
            natives.append({row.code, adapter->name(), adapter});
    }
    return natives;
}

} // namespace

SourceHealthCenterViewModel::SourceHealthCenterViewModel(QObject *parent)
    : SourceHealthCenterViewModel(Dependencies{nativesOf(AppServices::instance()), AppServices::instance().scripts,
                                               AppServices::instance().session, AppServices::instance().clock,
                                               FileLocations{AppServices::instance().dataDir, {}, {}}},
                                  parent)
{
}

SourceHealthCenterViewModel::SourceHealthCenterViewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_model(this),
      m_resolver(new SourceResolver({m_deps.engine, nullptr, nullptr, nullptr, nullptr, m_deps.files}, this))
{
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
}

SourceHealthCenterViewModel::~SourceHealthCenterViewModel()
{
    // Does not go through finishRun, which would emit signals from an object being destroyed. The
    // run is marked finished first, so a callback set off by a cancel finds it no longer live.
    if (const auto run = m_run) {
        run->finished = true;
        if (run->deadline)
            m_deps.clock->cancel(run->deadline);
        if (m_deps.session) {
            for (auto id : std::as_const(run->probes))
                m_deps.session->cancel(id);
        }
    }
}

// Wraps a callback so that it runs on the main thread and only while this object exists. An answer
// already on the main thread is handled at once, possibly inside the call that started the
// request, so callers must have their counters ready beforehand. Other threads post it with this
// object as the context.
template <typename Arg>
std::function<void(Arg)> SourceHealthCenterViewModel::onMain(std::function<void(Arg)> fn)
{
    QPointer<SourceHealthCenterViewModel> self(this);
    return [self, fn = std::move(fn)](Arg arg) {
        if (dispatch::isMainThread()) {
            if (self)
                fn(std::move(arg));
            return;
        }
        dispatch::main(self, [fn, arg = std::move(arg)]() mutable { fn(std::move(arg)); });
    };
}

bool SourceHealthCenterViewModel::isLive(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state) const
{
    // Fails for an answer from an earlier run, from a run that has ended, or for a source that is
    // already done. Continuations check it again after each asynchronous step.
    return run == m_run && !run->finished && !state->done;
}

QString SourceHealthCenterViewModel::lastCheckedText() const
{
    return QStringLiteral("最近检测：")
           + (m_lastCheckedAt ? healthlogic::formatCheckTime(*m_lastCheckedAt) : QStringLiteral("还未检测"));
}

QString SourceHealthCenterViewModel::checkButtonText() const
{
    return m_isTesting ? QStringLiteral("检测中...") : QStringLiteral("立即检测");
}

QString SourceHealthCenterViewModel::contentState() const
{
    return m_contentState;
}

void SourceHealthCenterViewModel::setContentState()
{
    // Existing items win over the spinner. runCheck empties the list first, so a running check
    // does show the spinner.
    const QString state = !m_items.isEmpty() ? QStringLiteral("list")
                          : m_isTesting      ? QStringLiteral("spinner")
                                             : QStringLiteral("empty");
    if (state == m_contentState)
        return;
    m_contentState = state;
    Q_EMIT contentStateChanged();
}

void SourceHealthCenterViewModel::appeared()
{
    // Coming back to the page keeps earlier results. If a check is still running the list is empty
    // too, and runCheck's own guard stops a second start.
    if (m_items.isEmpty())
        runCheck();
}

void SourceHealthCenterViewModel::runCheck()
{
    if (m_isTesting)
        return;
    m_isTesting = true;
    m_items.clear();
    m_model.setRows({});
    Q_EMIT itemsChanged();
    Q_EMIT isTestingChanged();
    setContentState();

    // Stored in m_run before any source starts, because isLive compares against it.
    auto run = std::make_shared<Run>();
    m_run = run;
    for (const NativeService &native : std::as_const(m_deps.natives)) {
        auto state = std::make_shared<SourceState>();
        state->item.id = native.id;
        state->item.name = native.name;
        state->item.type = QStringLiteral("内置");
        state->sourceId = native.id;
        run->sources << state;
    }
    // Natives come first in run->sources, at the same indexes as in m_deps.natives. With three
    // natives and two scripts, 0 to 2 are native and 3 and 4 are scripts.
    const int nativeCount = int(run->sources.size());
    if (m_deps.engine) {
        for (const QVariantMap &entry : m_deps.engine->getRegisteredSources()) {
            const QVariant id = entry.value(QStringLiteral("id"));
            const QVariant name = entry.value(QStringLiteral("name"));
            // Entries come from scripts as loose maps; one without a string id and name can be
            // neither addressed nor shown.
            if (id.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString)
                continue;
            auto state = std::make_shared<SourceState>();
            // The prefix keeps a script's card distinct from a native one with the same code.
            // Calls to the engine use the bare sourceId.
            state->item.id = u"js-" + id.toString();
            state->item.name = name.toString();
            state->item.type = QStringLiteral("JS");
            state->sourceId = id.toString();
            run->sources << state;
        }
    }
    // Every source is counted before any starts: one may answer before its call returns.
    run->pending = int(run->sources.size());
    QPointer<SourceHealthCenterViewModel> self(this);
    run->deadline = m_deps.clock->schedule(m_runDeadline, [self, run] {
        if (self) {
            // The timer has already fired, so its id is cleared to keep finishRun from cancelling
            // it.
            run->deadline = 0;
            self->finishRun(run, Ending::TimedOut);
        }
    });
    // Sources may answer inside their start call, even ending the run, hence the finished test on
    // each pass.
    const auto sources = run->sources;
    for (int i = 0; i < sources.size() && !run->finished; ++i) {
        if (i < nativeCount)
            testNativeSource(run, sources.at(i), m_deps.natives.at(i).service);
        else
            testJSSource(run, sources.at(i));
    }
    // Covers a run without sources, where no finishSource would ever bring it to an end.
    if (run->pending == 0 && !run->finished)
        finishRun(run, Ending::Finished);
}

void SourceHealthCenterViewModel::cancel()
{
    // Goes through the normal ending, so sources that are done keep their results and the others
    // are marked as cancelled.
    if (m_run)
        finishRun(m_run, Ending::Cancelled);
}

void SourceHealthCenterViewModel::testNativeSource(const std::shared_ptr<Run> &run,
                                                   const std::shared_ptr<SourceState> &state,
                                                   MusicSourceProtocol *service)
{
    const qint64 started = m_deps.clock->monotonicMs();
    if (!service) {
        // A missing adapter takes the path of a failed search, so the source is still counted off.
        searchAnswered(run, state, started, Error{QStringLiteral("SourceHealth"), -1, QStringLiteral("音源不可用")}, nullptr);
        return;
    }
    // The adapter is passed along to fetch the lyric later; script sources pass null there and use
    // the engine.
    service->searchSongs(healthlogic::kTestKeyword, 1,
                         onMain<Result<QList<Song>>>([this, run, state, started, service](Result<QList<Song>> result) {
        searchAnswered(run, state, started, result, service);
    }));
}

void SourceHealthCenterViewModel::testJSSource(const std::shared_ptr<Run> &run,
                                               const std::shared_ptr<SourceState> &state)
{
    const qint64 started = m_deps.clock->monotonicMs();
    m_deps.engine->searchSongs(state->sourceId, healthlogic::kTestKeyword, 1,
                               onMain<Result<QList<Song>>>([this, run, state, started](Result<QList<Song>> result) {
        searchAnswered(run, state, started, result, nullptr);
    }));
}

void SourceHealthCenterViewModel::searchAnswered(const std::shared_ptr<Run> &run,
                                                 const std::shared_ptr<SourceState> &state, qint64 startedMs,
                                                 const Result<QList<Song>> &result,
                                                 MusicSourceProtocol *lyricService)
{
    if (!isLive(run, state))
        return;
    state->searchAnswered = true;
    // Clamped into int range, with a clock reading below the start counted as 0.
    state->item.latencyMs = int(std::clamp<qint64>(m_deps.clock->monotonicMs() - startedMs, 0, INT_MAX));
    if (!result) {
        state->item.message = result.error().message.isEmpty() ? QStringLiteral("搜索失败") : result.error().message;
        // Without a song there is nothing to resolve or fetch, so the source ends here with its
        // later checks still negative.
        finishSource(run, state);
        return;
    }
    if (result->isEmpty()) {
        state->item.message = QStringLiteral("返回空结果");
        finishSource(run, state);
        return;
    }
    // Only the first hit is tested. It is a reference into the result, so the continuations below
    // capture copies of its fields.
    const Song &song = result->first();
    state->item.songCount = int(result->size());
    state->item.searchOK = true;
    state->item.message = QStringLiteral("搜索%1条").arg(result->size());
    const QJsonObject musicInfo{{QStringLiteral("id"), song.sourceId}, {QStringLiteral("songmid"), song.sourceId},
                                {QStringLiteral("name"), song.name}, {QStringLiteral("singer"), song.artist},
                                {QStringLiteral("source"), state->sourceId}};
    const QString songId = song.sourceId;
    // The lyric step starts after the last quality has reported, and finishing the source is the
    // last link of the chain.
    testQualitySupport(run, state, musicInfo, [this, run, state, musicInfo, songId, lyricService] {
        testLyric(run, state, musicInfo, songId, lyricService, [this, run, state](bool ok) {
            if (!isLive(run, state))
                return;
            state->item.lyricOK = ok;
            finishSource(run, state);
        });
    });
}

void SourceHealthCenterViewModel::testQualitySupport(const std::shared_ptr<Run> &run,
                                                     const std::shared_ptr<SourceState> &state,
                                                     const QJsonObject &musicInfo, std::function<void()> done)
{
    const auto &qualities = AudioQualityManager::allCases();
    // Set in full before the loop, since an answer may arrive inside resolve(); counting up on the
    // way could reach zero after the first quality.
    state->qualitiesPending = int(qualities.size());
    // Each quality must call this exactly once while the source is live: when it fails to resolve,
    // when its address is not playable, or when its probe ends. A skipped call would leave the
    // source pending until the deadline.
    auto oneDone = [this, run, state, done] {
        if (!isLive(run, state))
            return;
        if (--state->qualitiesPending == 0)
            done();
    };
    // Rebuilds the results from the labels so far after each success, so a timeout between two
    // qualities keeps the first.
    auto record = [state] {
        state->item.playableQualities = healthlogic::orderedQualityLabels(state->playable);
        state->item.downloadableQualities = healthlogic::orderedQualityLabels(state->downloadable);
        state->item.resolveOK = !state->item.playableQualities.isEmpty();
        state->item.downloadOK = !state->item.downloadableQualities.isEmpty();
    };
    for (auto quality : qualities) {
        // An earlier quality answered on the spot may already have ended this source or the whole
        // run.
        if (!isLive(run, state))
            return;
        const QString label = AudioQualityManager::displayName(quality);
        // One quality at a time, through the player's resolver and address rules.
        SourceResolver::WalkOptions options;
        // The probe below tests the address and the run's deadline bounds the wait, so both are
        // turned off for the walk.
        options.validate = false;
        options.deadline = false;
        auto answered = onMain<Result<ScriptEngine::ResolvedUrl>>([this, run, state, label, oneDone, record](
                                                                      Result<ScriptEngine::ResolvedUrl> resolved) {
            if (!isLive(run, state))
                return;
            if (!resolved) {
                oneDone();
                return;
            }
            const QString text = resolved->url;
            // Playable exactly when the player would open the answer.
            const auto cleaned = m_resolver->playableAddress(text);
            if (!cleaned) {
                oneDone();
                return;
            }
            // Recorded before the probe starts, so a failed download leaves the quality playable.
            // Downloadable labels are thus a subset of the playable ones.
            state->playable << label;
            record();
            // probeDone needs the id that start() returns only after taking probeDone, so the two
            // share a cell. start() never completes inside its own call, so the id is filled in
            // and listed before probeDone removes it.
            auto taskId = std::make_shared<UrlSession::TaskId>(0);
            auto probeDone = [this, run, state, label, oneDone, record, taskId](healthprobe::Outcome outcome) {
                run->probes.remove(*taskId);
                if (!isLive(run, state))
                    return;
                if (outcome.passed) {
                    state->downloadable << label;
                    record();
                }
                oneDone();
            };
            *taskId = healthprobe::start(m_deps.session, cleaned->toString(QUrl::FullyEncoded), m_probeTimeout, this,
                                         probeDone, SourceResolver::requestHeaders(*cleaned));
            // 0 means the address was refused and nothing is running; probeDone still arrives and
            // counts the quality.
            if (*taskId)
                run->probes.insert(*taskId);
        });
        // The list holds this one quality, so an answer can be credited to its label.
        m_resolver->resolve(
            state->sourceId, musicInfo, {AudioQualityManager::rawValue(quality)}, 0, 0,
            [answered](std::optional<QString>, Result<ScriptEngine::ResolvedUrl> resolved) { answered(std::move(resolved)); },
            options);
    }
}

void SourceHealthCenterViewModel::testLyric(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state,
                                            const QJsonObject &musicInfo, const QString &songId,
                                            MusicSourceProtocol *lyricService, std::function<void(bool)> done)
{
    if (!lyricService) {
        // Script sources have no adapter, so the engine is asked directly.
        testLyricViaJS(run, state, musicInfo, done);
        return;
    }
    lyricService->fetchLyric(songId, onMain<Result<Lyric>>([this, run, state, musicInfo, done](Result<Lyric> lyric) {
        if (!isLive(run, state))
            return;
        if (lyric) {
            // A fetched lyric never falls back to the scripts, even an empty one.
            done(!lyric->lyric.trimmed().isEmpty() || !lyric->trans.value_or(QString()).isEmpty());
            return;
        }
        // Only a failed fetch reaches the scripts, under the same source id.
        testLyricViaJS(run, state, musicInfo, done);
    }));
}

void SourceHealthCenterViewModel::testLyricViaJS(const std::shared_ptr<Run> &run,
                                                 const std::shared_ptr<SourceState> &state,
                                                 const QJsonObject &musicInfo, std::function<void(bool)> done)
{
    if (!m_deps.engine) {
        // Without an engine the lyric check fails instead of waiting, and the source can finish.
        done(false);
        return;
    }
    m_deps.engine->resolveLyrics(state->sourceId, musicInfo,
                                 onMain<Result<QString>>([this, run, state, done](Result<QString> text) {
        if (!isLive(run, state))
            return;
        // Text of nothing but whitespace counts as no lyric.
        done(text && !text->trimmed().isEmpty());
    }));
}

void SourceHealthCenterViewModel::finishSource(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state)
{
    // Guards the decrement below: a source counted off twice would end the run while others are
    // still working.
    if (!isLive(run, state))
        return;
    state->done = true;
    if (--run->pending == 0)
        finishRun(run, Ending::Finished);
}

void SourceHealthCenterViewModel::sortByName(QList<SourceHealthItem> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const SourceHealthItem &a, const SourceHealthItem &b) {
        // Compares code points, not UTF-16 units. U+1F3B5 starts with the unit D83C and would
        // otherwise sort before U+FF21. Equal names fall back to the id, which keeps the order the
        // same from run to run.
        const QList<uint> an = a.name.toUcs4();
        const QList<uint> bn = b.name.toUcs4();
        if (an != bn)
            return an < bn;
        return a.id < b.id;
    });
}

// Takes the run by value because cancel() passes m_run itself, which is reset below; a reference
// would turn null halfway through.
void SourceHealthCenterViewModel::finishRun(std::shared_ptr<Run> run, Ending ending)
{
    if (run != m_run || run->finished)
        return;
    run->finished = true;
    // Cleared before the probes are cancelled, so a callback triggered by a cancel is no longer
    // live.
    m_run.reset();
    if (run->deadline) {
        m_deps.clock->cancel(run->deadline);
        run->deadline = 0;
    }
    // Iterates over a copy, as a cancelled probe's callback may remove its id from run->probes.
    const auto probes = run->probes;
    run->probes.clear();
    if (m_deps.session) {
        for (auto id : probes)
            m_deps.session->cancel(id);
    }

    QList<SourceHealthItem> results;
    for (const auto &state : std::as_const(run->sources)) {
        SourceHealthItem item = state->item;
        // Failed searches finish their source at once, so an answered but unfinished one has a hit
        // count to keep: "搜索5条" becomes "搜索5条，部分检测超时". A silent source shows the reason alone.
        if (!state->done) {
            const QString why = ending == Ending::Cancelled ? QStringLiteral("检测已取消") : QStringLiteral("检测超时");
            // A source whose search never answered has no latency to show.
            item.message = state->searchAnswered ? item.message + u'，' + QStringLiteral("部分") + why : why;
        }
        results << item;
    }
    sortByName(results);

    m_items = results;
    QList<SourceHealthListModel::Row> rows;
    for (const auto &item : std::as_const(m_items))
        rows << rowFor(item);
    m_model.setRows(rows);
    Q_EMIT itemsChanged();
    m_lastCheckedAt = m_deps.clock->now();
    Q_EMIT lastCheckedAtChanged();
    // Cleared before setContentState, so a run without any cards ends in "empty" and not in
    // "spinner". Until here runCheck refuses to start again, even from a handler of the signals
    // above.
    m_isTesting = false;
    Q_EMIT isTestingChanged();
    setContentState();
}

SourceHealthListModel::Row SourceHealthCenterViewModel::rowFor(const SourceHealthItem &item)
{
    SourceHealthListModel::Row row;
    row.id = item.id;
    row.name = item.name;
    row.type = item.type;
    row.message = item.message;
    // Tests whether a latency exists, not its value: an answer within the same millisecond shows
    // 0ms, and "--" means none arrived.
    row.latencyText = item.latencyMs ? QString::number(*item.latencyMs) + u"ms" : QStringLiteral("--");
    row.songCountText = QString::number(item.songCount) + u'条';
    row.searchOK = item.searchOK;
    row.resolveOK = item.resolveOK;
    row.downloadOK = item.downloadOK;
    row.lyricOK = item.lyricOK;
    row.playableEmpty = item.playableQualities.isEmpty();
    row.playableText = row.playableEmpty ? QStringLiteral("无") : item.playableQualities.join(QStringLiteral(" / "));
    row.downloadableEmpty = item.downloadableQualities.isEmpty();
    row.downloadableText = row.downloadableEmpty ? QStringLiteral("无")
                                                 : item.downloadableQualities.join(QStringLiteral(" / "));
    row.scoreText = QString::number(item.score()) + u"/4";
    row.healthy = item.healthy();
    return row;
}

void SourceHealthCenterViewModel::setItemsForTesting(const QList<SourceHealthItem> &items, const QDateTime &checkedAt)
{
    // Publishes like finishRun but keeps the given order and leaves the testing flag and any
    // current run alone.
    m_items = items;
    QList<SourceHealthListModel::Row> rows;
    for (const auto &item : std::as_const(m_items))
        rows << rowFor(item);
    m_model.setRows(rows);
    Q_EMIT itemsChanged();
    m_lastCheckedAt = checkedAt;
    Q_EMIT lastCheckedAtChanged();
    setContentState();
}
