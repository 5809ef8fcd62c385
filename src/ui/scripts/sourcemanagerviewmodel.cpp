/*
 * Runs the script library screen: it takes scripts from an address or from picked files through a
 * chain of checks to a confirmation, and passes deletes, renames and switches on to the library.
 * Both import routes fill a Judging record, judge() has the engine try out its candidates, and
 * finishJudging() turns the answers into failures or a batch in m_pending. The front batch is the
 * one offered; confirmImport() stores it and cancelImport() drops it. The library holds the
 * entries, and its signals lead to publish(), which refreshes m_model, so the editing methods here
 * don't touch the model themselves.
 */
#include "sourcemanagerviewmodel.h"

#include "core/engine/scriptengine.h"
#include "core/engine/scriptlibrary.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"
#include "appservices.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcScripts, "tavrin.ui.scripts")

using namespace scriptimport;

namespace {

// One picked file: refused by its name, or read on the I/O pool.
struct FileOutcome {
    QString fileName;
    std::optional<QString> refusal;      // message, when the file is not read at all
    // Empty while the read is under way. Once readPicked() finishes, an outcome without a refusal
    // has this set, to a text or an error.
    std::optional<Result<QString>> read;
};

// What is known of a pick before it is read: its name, or why it is not read.
FileOutcome checkPicked(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    FileOutcome outcome;
    outcome.fileName = QFileInfo(path).fileName();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only the last suffix counts, in any case: "a.min.JS" passes as js, "a.js.zip" is refused as
    // zip.
    if (suffix != u"js" && suffix != u"txt") {
        outcome.refusal = QStringLiteral("不支持的文件类型: ") + outcome.fileName;
        return outcome;
    }
    // A pick that is no local file gets its error at once; readPicked() sees read filled and
    // starts no read for it.
    if (!url.isLocalFile())
        outcome.read = Result<QString>(fileerror::make(fileerror::EmptyOrUnreadable));
    return outcome;
}

// Reads the picks on the I/O pool, each with the picked-file deadline (a FIFO or a hung share
// never holds the import, nor quitting); the future holds the outcomes in the order picked once
// all are in. Nothing is reported once context is gone.
QFuture<FileOutcome> readPicked(QObject *context, const QList<QUrl> &urls)
{
    // Shared, because the read callbacks run after this function has returned and each holds a
    // copy of finish, while a QPromise itself can't be copied.
    auto promise = std::make_shared<QPromise<FileOutcome>>();
    auto outcomes = std::make_shared<QList<FileOutcome>>();
    auto waiting = std::make_shared<qsizetype>(0);
    promise->start();
    // Results are added only here, all together and under their pick's index, so the order in
    // which the reads end doesn't show.
    const auto finish = [promise, outcomes] {
        for (qsizetype i = 0; i < outcomes->size(); ++i)
            promise->addResult(outcomes->at(i), int(i));
        promise->finish();
    };
    for (const QUrl &url : urls)
        outcomes->append(checkPicked(url));
    // Starts after the list is complete, so index i means the same pick in urls and in outcomes,
    // and no append can move an element while a read is pending.
    for (qsizetype i = 0; i < outcomes->size(); ++i) {
        if (outcomes->at(i).refusal || outcomes->at(i).read)
            continue;
        ++*waiting;
        files::readPickedFileInBackground(urls.at(i).toLocalFile(), kMaxScriptBytes, context,
                                          [outcomes, waiting, i, finish](files::PickedRead read) {
            (*outcomes)[i].read = scriptFileText(read);
            if (--*waiting == 0)
                finish();
        });
    }
    // Covers the case where no read was started, such as when each pick was refused by its suffix;
    // no callback would ever finish the promise then.
    if (*waiting == 0)
        finish();
    return promise->future();
}

} // namespace

// One import on its way through the trial runs. The engine callbacks share ownership, so it lives
// until the last of them is gone, even if the view model goes first.
struct SourceManagerViewModel::Judging {
    struct Entry {
        std::optional<QString> failure;   // refused before any trial run
        QString prefix;                   // put before a refusal of the judgement
        PendingImport item;
        bool candidate = false;           // waits for its trial run
        // Stays empty when the engine could make no trial run; finishJudging() treats that
        // differently from a run in which the script did nothing.
        std::optional<ScriptEngine::TrialRun> run;
    };
    std::vector<Entry> entries;
    bool fromFile = false;
    // Candidates whose trial run has not answered yet; the callback that brings it to 0 finishes
    // the judgement.
    int awaiting = 0;
};

SourceManagerViewModel::SourceManagerViewModel(QObject *parent)
    : SourceManagerViewModel(AppServices::instance().scripts, AppServices::instance().settings,
                             AppServices::instance().importSession, parent)
{
}

SourceManagerViewModel::SourceManagerViewModel(ScriptEngine *engine, SettingsStore *settings, UrlSession *session,
                                               QObject *parent)
    : QObject(parent), m_engine(engine), m_library(nullptr), m_session(session)
{
    // Shares the engine's own library when it works on the same settings, so both see one list of
    // entries. Otherwise a separate library is created and owned here, and reloadScriptsToEngine()
    // has to hand its scripts to the engine.
    if (ScriptLibrary *own = engine->library(); own && own->settings() == settings) {
        m_library = own;
    } else {
        m_ownLibrary = std::make_unique<ScriptLibrary>(settings);
        m_library = m_ownLibrary.get();
    }
    // Needs m_library to be set, so it comes after the choice above.
    init();
}

SourceManagerViewModel::SourceManagerViewModel(ScriptEngine *engine, ScriptLibrary *library, UrlSession *session,
                                               QObject *parent)
    : QObject(parent), m_engine(engine), m_library(library), m_session(session)
{
    init();
}

void SourceManagerViewModel::init()
{
    if (m_library->takeUnreadableNotice())
        addFailure(QStringLiteral("已保存的脚本列表无法读取，已另存一份备份；新的导入不会覆盖它。"));
    // Fills the model once by hand, as the connections below only report later changes.
    publish();
    // Changes from anywhere (the engine switching off a failing script, a settings file read
    // late) reach the cards.
    connect(m_library, &ScriptLibrary::entryAdded, this, &SourceManagerViewModel::publish);
    connect(m_library, &ScriptLibrary::entryChanged, this, &SourceManagerViewModel::publish);
    connect(m_library, &ScriptLibrary::entryRemoved, this, &SourceManagerViewModel::publish);
    connect(m_library, &ScriptLibrary::autoSwitchChanged, this, &SourceManagerViewModel::isAutoSwitchEnabledChanged);
    connect(m_library, &ScriptLibrary::localNetworkAccessChanged, this, &SourceManagerViewModel::publish);
}

SourceManagerViewModel::~SourceManagerViewModel() = default;

const QList<ImportedScriptInfo> &SourceManagerViewModel::entries() const
{
    return m_library->entries();
}

bool SourceManagerViewModel::isAutoSwitchEnabled() const
{
    return m_library->autoSwitch();
}

void SourceManagerViewModel::reloadScriptsToEngine()
{
    // An engine bound to this library has heard of the change already.
    if (m_engine->library() != m_library)
        m_engine->loadScripts(m_library->enabledScripts());
}

void SourceManagerViewModel::publish()
{
    // Rows first, access second: setLocalNetworkAccess() announces changes for the rows the model
    // holds at that moment, so an entry added just now must already be among them.
    m_model.setEntries(m_library->entries());
    QStringList allowed;
    for (const ImportedScriptInfo &entry : m_library->entries()) {
        if (m_library->localNetworkAccess(entry.uuid))
            allowed.append(entry.uuid);
    }
    m_model.setLocalNetworkAccess(allowed);
    // The confirmation's name and replace mark depend on the names in the library.
    if (!m_pending.empty())
        Q_EMIT pendingChanged();
}

// Negative for an id the library doesn't hold; the callers use that to ignore requests for entries
// that have gone meanwhile.
int SourceManagerViewModel::indexOf(const QString &id) const
{
    return m_library->indexOf(id);
}

// Names in library order without the entry at index; -1 matches no row and so gives all names.
QStringList SourceManagerViewModel::namesExcept(int index) const
{
    QStringList names;
    const QList<ImportedScriptInfo> &list = m_library->entries();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i != index)
            names.append(list.at(i).name);
    }
    return names;
}

void SourceManagerViewModel::setAutoSwitchEnabled(bool enabled)
{
    // Flipping the switch may change which scripts count as enabled. The lists are compared so
    // that the engine reloads only if they differ.
    const QStringList before = m_library->enabledScripts();
    m_library->setAutoSwitch(enabled);
    if (m_library->enabledScripts() != before)
        reloadScriptsToEngine();
}

// Stores a text straight away, without the content checks, the trial run or the confirmation that
// downloads and picked files go through. The source count is therefore the one read from the text.
void SourceManagerViewModel::importScript(const QString &content)
{
    const ScriptHeader header = extractScriptInfo(content);
    m_library->importScript(content, header.name, header.version, header.sourceCount, header.hasName);
    reloadScriptsToEngine();
}

void SourceManagerViewModel::setEnabled(const QString &id, bool enabled)
{
    if (indexOf(id) < 0)
        return;
    m_library->setEnabled(id, enabled);
    reloadScriptsToEngine();
}

void SourceManagerViewModel::toggleEnabled(const QString &id)
{
    const int index = indexOf(id);
    if (index >= 0)
        setEnabled(id, !entries().at(index).isEnabled);
}

void SourceManagerViewModel::setLocalNetworkAccess(const QString &id, bool allowed)
{
    if (indexOf(id) >= 0)
        m_library->setLocalNetworkAccess(id, allowed);
}

void SourceManagerViewModel::deleteSource(const QString &id)
{
    m_library->remove(id);
    reloadScriptsToEngine();
}

void SourceManagerViewModel::requestDelete(const QString &id)
{
    const std::optional<ImportedScriptInfo> entry = m_library->entry(id);
    if (!entry)
        return;
    QString message;
    // enabledScripts() holds script texts, not ids, so the entry is looked up by its content.
    if (m_library->enabledScripts().contains(entry->content)) {
        // What runs once it is gone: the other enabled scripts; nothing is switched on for it.
        QStringList instead;
        for (const ImportedScriptInfo &other : entries()) {
            if (other.uuid != id && other.isEnabled)
                instead.append(QStringLiteral("「%1」").arg(shownText(other.name)));
        }
        // Passing both values to one arg() call replaces them in a single pass, so a script name
        // that itself contains "%2" is shown as it is.
        message = instead.isEmpty()
            ? QStringLiteral("「%1」正在使用中。删除后将没有启用的脚本，需要脚本的歌曲将无法播放，直到启用或导入其他脚本。").arg(shownText(entry->name))
            : QStringLiteral("「%1」正在使用中。删除后将改用%2。").arg(shownText(entry->name), instead.join(u'、'));
    } else {
        message = QStringLiteral("确定删除「%1」？删除后无法恢复。").arg(shownText(entry->name));
    }
    // Nothing is deleted yet: the id waits here for confirmDelete() or cancelDelete(), and a
    // further request replaces it.
    m_deleteId = id;
    m_deleteMessage = message;
    Q_EMIT deleteConfirmChanged();
}

void SourceManagerViewModel::confirmDelete()
{
    // Taking the id out first makes a second confirmation a no-op, and the prompt is already
    // closed when the deletion changes the library.
    const QString id = std::exchange(m_deleteId, QString());
    if (id.isEmpty())
        return;
    m_deleteMessage.clear();
    Q_EMIT deleteConfirmChanged();
    deleteSource(id);
}

void SourceManagerViewModel::cancelDelete()
{
    if (m_deleteId.isEmpty())
        return;
    m_deleteId.clear();
    m_deleteMessage.clear();
    Q_EMIT deleteConfirmChanged();
}

void SourceManagerViewModel::renameSource(const QString &id, const QString &newName)
{
    m_library->rename(id, newName);
}

void SourceManagerViewModel::setRemoteUrl(const QString &text)
{
    if (text == m_remoteUrl)
        return;
    // Read before the text changes, so that the second signal is sent only when the answer really
    // flips, not at each keystroke.
    const bool could = canImportFromUrl();
    m_remoteUrl = text;
    Q_EMIT remoteUrlChanged();
    if (could != canImportFromUrl())
        Q_EMIT canImportFromUrlChanged();
}

// m_loading spans an address import from download() to its failure or to finishJudging(); file
// imports leave it alone. Both derived answers are read before and after the change, so their
// signals follow only a real difference.
void SourceManagerViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    const bool could = canImportFromUrl();
    const bool confirming = showImportConfirm();
    m_loading = loading;
    Q_EMIT isLoadingChanged();
    if (could != canImportFromUrl())
        Q_EMIT canImportFromUrlChanged();
    if (confirming != showImportConfirm())
        Q_EMIT pendingChanged();
}

// A refused address ends the import at once and a secure one starts the download. An insecure one
// is parked in m_insecureUrl, and urlImportFinished stays unsent until the user has decided. While
// a download or its judgement is under way, a further call does nothing.
void SourceManagerViewModel::importFromRemoteUrl()
{
    if (m_remoteUrl.isEmpty() || m_loading)
        return;
    const AddressCheck check = checkAddress(m_remoteUrl);
    switch (check.kind) {
    case AddressCheck::Refused:
        addFailure(check.message);
        Q_EMIT urlImportFinished(false);
        return;
    case AddressCheck::Insecure:
        m_insecureUrl = check.url;
        Q_EMIT insecureWarningChanged();
        return;
    case AddressCheck::Secure:
        download(check.url);
        return;
    }
}

void SourceManagerViewModel::confirmInsecureDownload()
{
    // The parked address is cleared before the download starts, so confirming twice starts only
    // one.
    const QUrl url = std::exchange(m_insecureUrl, QUrl());
    if (!url.isValid())
        return;
    Q_EMIT insecureWarningChanged();
    download(url);
}

void SourceManagerViewModel::cancelInsecureDownload()
{
    if (!m_insecureUrl.isValid())
        return;
    m_insecureUrl = QUrl();
    Q_EMIT insecureWarningChanged();
    // Declining ends the import as unsuccessful, which a waiting screen has to hear just like a
    // failed download.
    Q_EMIT urlImportFinished(false);
}

void SourceManagerViewModel::download(const QUrl &url)
{
    // Each way out of onDownloaded() must lead to setLoading(false), directly through fail or
    // later in finishJudging(); otherwise importFromRemoteUrl() would refuse all further imports.
    setLoading(true);
    UrlRequest request;
    request.url = url;
    request.setHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
    // Uncompressed, so the size cap counts the script's own bytes.
    request.setHeader("Accept-Encoding", "identity");
    request.timeout = m_importTimeout;
    // The context drops the answer when this view model is gone first.
    m_session->dataTask(request, this, [this, url](Result<UrlResponse> result) { onDownloaded(url, result); });
}

void SourceManagerViewModel::onDownloaded(const QUrl &requested, const Result<UrlResponse> &result)
{
    // The common way out for failures: loading ends first, then the message is added, then the
    // screen is told.
    auto fail = [this](const QString &message) {
        setLoading(false);
        addFailure(message);
        Q_EMIT urlImportFinished(false);
    };
    if (!result) {
        // Going over the size cap gets a message of its own, as the general text would not tell
        // the user that the script is too large.
        if (result.error().code == NetworkUrlSession::kDataLengthExceedsMaximum)
            return fail(QStringLiteral("脚本过大（超过 5 MB），未导入"));
        return fail(QStringLiteral("下载失败：") + result.error().message);
    }
    const UrlResponse &response = *result;
    // Checked before the body, so that the error page of a 404 is reported by its status and not
    // as a web page. A 204 passes here and is caught below by its empty body.
    if (response.status < 200 || response.status > 299)
        return fail(QStringLiteral("下载失败：服务器返回 %1").arg(response.status));
    const QByteArray body = response.bodyOrEmpty();
    if (body.isEmpty())
        return fail(QStringLiteral("下载失败：内容为空"));
    const std::optional<QString> text = decodeDownloadedText(body);
    if (!text)
        return fail(QStringLiteral("内容不是 UTF-8 文本，未导入"));
    // Asked before refuseByContent(), which also turns web pages down, because this message tells
    // the user to use the raw-file address.
    if (looksLikeHtml(*text))
        return fail(QStringLiteral("该地址返回的是网页，不是脚本文件；请使用脚本的原始文件地址"));
    if (const std::optional<QString> refusal = refuseByContent(*text))
        return fail(QStringLiteral("未导入：") + *refusal);
    if (const std::optional<QString> duplicate = duplicateOf(*text))
        return fail(*duplicate);
    // After a redirect from one host to another, the confirmation names the host that delivered
    // the script, not the one typed.
    const QUrl from = response.finalUrl.isValid() ? response.finalUrl : requested;
    auto judging = std::make_shared<Judging>();
    Judging::Entry entry;
    entry.prefix = QStringLiteral("未导入：");
    entry.item = PendingImport{*text, extractScriptInfo(*text), displayHost(from), digestPrefix(*text)};
    entry.candidate = true;
    judging->entries.push_back(std::move(entry));
    // Still busy: the import ends once the script's trial run has been judged.
    judge(std::move(judging));
}

void SourceManagerViewModel::importFiles(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    // The finished signal arrives through the event loop, so importFiles() returns before any
    // outcome is handled. The watcher belongs to this view model and deletes itself after use.
    auto *watcher = new QFutureWatcher<FileOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QList<FileOutcome> outcomes = watcher->future().results();
        watcher->deleteLater();
        auto judging = std::make_shared<Judging>();
        judging->fromFile = true;
        for (const FileOutcome &outcome : outcomes) {
            Judging::Entry entry;
            entry.prefix = QStringLiteral("未导入 ") + sanitizedText(outcome.fileName) + QStringLiteral("：");
            // The order matters: read is dereferenced without a test, which holds because
            // readPicked() leaves it empty only beside a refusal. These first two messages name
            // the file themselves, so they go without the prefix.
            if (outcome.refusal) {
                entry.failure = *outcome.refusal;
            } else if (!*outcome.read) {
                entry.failure = QStringLiteral("读取文件失败: ") + outcome.fileName + QStringLiteral(" - ")
                                + outcome.read->error().message;
            } else if (const auto refusal = refuseByContent(outcome.read->value())) {
                entry.failure = entry.prefix + *refusal;
            } else if (const auto duplicate = duplicateOf(outcome.read->value())) {
                entry.failure = entry.prefix + *duplicate;
            } else {
                const QString &text = outcome.read->value();
                // The same text picked twice is imported once.
                const auto twin = std::find_if(judging->entries.begin(), judging->entries.end(),
                                               [&](const Judging::Entry &e) { return e.candidate && e.item.content == text; });
                // twin points into the vector and must be used before the push_back below, which
                // may move the entries.
                if (twin != judging->entries.end()) {
                    entry.failure = entry.prefix + QStringLiteral("与 %1 内容相同").arg(twin->item.origin);
                } else {
                    entry.item = PendingImport{text, extractScriptInfo(text), sanitizedText(outcome.fileName), digestPrefix(text)};
                    entry.candidate = true;
                }
            }
            judging->entries.push_back(std::move(entry));
        }
        // Failed entries go along too, so that finishJudging() reports them in the order picked.
        judge(std::move(judging));
    });
    watcher->setFuture(readPicked(this, urls));
}

void SourceManagerViewModel::judge(std::shared_ptr<Judging> judging)
{
    // All candidates are counted before the first probe starts. Counting inside the loop below
    // would let an early answer bring the counter to 0 while others were still to be started.
    for (const Judging::Entry &entry : judging->entries)
        judging->awaiting += entry.candidate ? 1 : 0;
    // With nothing to try out, no callback would come, so the failures are reported right away.
    if (judging->awaiting == 0)
        return finishJudging(*judging);
    QPointer<SourceManagerViewModel> self(this);
    for (size_t i = 0; i < judging->entries.size(); ++i) {
        if (!judging->entries[i].candidate)
            continue;
        m_engine->probeScript(judging->entries[i].item.content, [self, judging, i](std::optional<ScriptEngine::TrialRun> run) {
            judging->entries[i].run = run;
            // The counter goes down even when the view model is gone; self then keeps the result
            // from being delivered to a deleted object.
            if (--judging->awaiting == 0 && self)
                self->finishJudging(*judging);
        });
    }
}

void SourceManagerViewModel::finishJudging(const Judging &judging)
{
    PendingBatch batch;
    batch.fromFile = judging.fromFile;
    for (const Judging::Entry &entry : judging.entries) {
        std::optional<QString> failure = entry.failure;
        if (!failure && entry.candidate) {
            // Three states: true if the script read the host object or registered a source, false
            // if it ran and did neither, empty if there was no run. In the last case
            // refuseAfterTrialRun() judges by the text.
            std::optional<bool> acted;
            if (entry.run)
                acted = entry.run->readHostObject || entry.run->sources > 0;
            if (const auto refusal = refuseAfterTrialRun(entry.item.content, acted))
                failure = entry.prefix + *refusal;
        }
        if (failure) {
            addFailure(*failure);
        } else if (entry.candidate) {
            // If the header counted 5 and the run registered 3 sources, 3 is shown and stored. A
            // run that registered none, or no run at all, leaves 5.
            PendingImport item = entry.item;
            // What the script really announces once run, over the platform codes in its text.
            item.sourceCount = entry.run && entry.run->sources > 0 ? entry.run->sources : item.header.sourceCount;
            batch.items.push_back(std::move(item));
        }
    }
    // One bad file doesn't stop the others: of three picks with one failure, the remaining two
    // form the batch.
    const bool queued = !batch.items.empty();
    if (queued)
        m_pending.push_back(std::move(batch));
    if (judging.fromFile) {
        if (queued)
            Q_EMIT pendingChanged();
        Q_EMIT fileImportFinished();
        return;
    }
    // The batch is queued before loading ends, so whoever reacts to the loading signals already
    // finds it in m_pending.
    setLoading(false);
    if (queued)
        Q_EMIT pendingChanged();
    Q_EMIT urlImportFinished(queued);
}

std::optional<QString> SourceManagerViewModel::duplicateOf(const QString &content) const
{
    if (const std::optional<ImportedScriptInfo> entry = m_library->entryWithContent(content))
        return QStringLiteral("已在脚本库中：") + shownText(entry->name);
    return std::nullopt;
}

// Counts the scripts of the front batch only; later batches wait until it is confirmed or
// cancelled.
int SourceManagerViewModel::pendingCount() const
{
    return m_pending.empty() ? 0 : int(m_pending.front().items.size());
}

QString SourceManagerViewModel::pendingNameAt(size_t index) const
{
    if (m_pending.empty() || index >= m_pending.front().items.size())
        return {};
    const PendingBatch &batch = m_pending.front();
    const PendingImport &item = batch.items[index];
    // A named script from an address replaces its namesake; a file, or a script without a
    // name, takes a name of its own, also among the scripts imported with it.
    if (!batch.fromFile && item.header.hasName)
        return item.header.name;
    // With "A" in the library and two picked scripts both called "A", the first becomes "A (2)";
    // the second then finds "A" and "A (2)" taken and becomes "A (3)".
    QStringList taken = namesExcept(-1);
    for (size_t i = 0; i < index; ++i)
        taken.append(pendingNameAt(i));
    return uniqueName(item.header.name, taken);
}

QVariantList SourceManagerViewModel::pendingItems() const
{
    QVariantList list;
    for (size_t i = 0; i < size_t(pendingCount()); ++i) {
        const PendingImport &item = m_pending.front().items[i];
        list.append(QVariantMap{{QStringLiteral("name"), pendingNameAt(i)},
                                {QStringLiteral("version"), item.header.version},
                                {QStringLiteral("sourceCount"), item.sourceCount},
                                {QStringLiteral("origin"), item.origin},
                                {QStringLiteral("digest"), item.digest}});
    }
    return list;
}

QString SourceManagerViewModel::pendingName() const
{
    return pendingNameAt(0);
}

QString SourceManagerViewModel::pendingVersion() const
{
    return head() ? head()->header.version : QString();
}

int SourceManagerViewModel::pendingSourceCount() const
{
    return head() ? head()->sourceCount : 0;
}

QString SourceManagerViewModel::pendingOrigin() const
{
    return head() ? head()->origin : QString();
}

QString SourceManagerViewModel::pendingDigest() const
{
    return head() ? head()->digest : QString();
}

bool SourceManagerViewModel::pendingReplaces() const
{
    const PendingImport *item = head();
    // The same condition under which pendingNameAt() keeps the script's own name, plus an entry in
    // the library that bears it. Only the first script of the batch is looked at.
    return item && !m_pending.front().fromFile && item->header.hasName && namesExcept(-1).contains(item->header.name);
}

bool SourceManagerViewModel::pendingFromFile() const
{
    return head() && m_pending.front().fromFile;
}

QString SourceManagerViewModel::pendingOriginWarning() const
{
    const PendingImport *item = head();
    if (!item || m_pending.front().fromFile || (!item->origin.startsWith(u"xn--") && !item->origin.contains(u".xn--")))
        return {};
    return QStringLiteral("该域名含有非英文字母，显示为编码后的形式。它可能在模仿另一个网站，请仔细核对来源。");
}

void SourceManagerViewModel::confirmImport()
{
    if (!showImportConfirm())
        return;
    // Taken out of the queue before the first script is stored: each change in the library runs
    // publish(), which would otherwise announce a pending batch that is already being imported.
    const PendingBatch batch = std::move(m_pending.front());
    m_pending.pop_front();
    for (const PendingImport &item : batch.items) {
        m_library->importScript(item.content, item.header.name, item.header.version, item.sourceCount,
                                !batch.fromFile && item.header.hasName);
    }
    // Once for the whole batch, not per script, so the engine doesn't load half-finished lists.
    reloadScriptsToEngine();
    // Only an address import used up the address; confirming files leaves what the user has typed.
    if (!batch.fromFile)
        setRemoteUrl(QString());
    Q_EMIT pendingChanged();
}

void SourceManagerViewModel::cancelImport()
{
    if (m_pending.empty())
        return;
    // Drops the whole front batch, not a single script; the next waiting batch moves up.
    m_pending.pop_front();
    Q_EMIT pendingChanged();
}

void SourceManagerViewModel::addFailure(const QString &message)
{
    // Read before the error appears, since the visible error may change whether the confirmation
    // is shown; its bindings then have to be evaluated again.
    const bool confirming = showImportConfirm();
    // Every failure stays visible: a new one joins those not yet dismissed.
    m_errorMessage = m_showError ? m_errorMessage + u'\n' + message : message;
    m_showError = true;
    Q_EMIT importErrorChanged();
    if (confirming)
        Q_EMIT pendingChanged();
}

void SourceManagerViewModel::dismissImportError()
{
    if (!m_showError)
        return;
    m_showError = false;
    // Clears the collected messages as well, so the next failure starts a new text instead of
    // joining dismissed ones.
    m_errorMessage.clear();
    Q_EMIT importErrorChanged();
    // A batch that waited behind the error can now be offered, so the confirmation is announced
    // again.
    if (!m_pending.empty())
        Q_EMIT pendingChanged();
}

void SourceManagerViewModel::beginRename(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_renameId = id;
    // The cleaned and shortened name, as on the card, not the stored one, which may hold more.
    m_renameOriginal = shownText(entries().at(index).name);
    m_showRename = true;
    Q_EMIT renameChanged();
}

void SourceManagerViewModel::confirmRename(const QString &draft)
{
    // A blank draft is ignored and the prompt stays open, so the user can go on typing or cancel.
    if (!m_showRename || draft.trimmed().isEmpty())
        return;
    renameSource(m_renameId, draft);
    m_renameId.clear();
    m_showRename = false;
    Q_EMIT renameChanged();
}

void SourceManagerViewModel::cancelRename()
{
    if (!m_showRename)
        return;
    m_showRename = false;
    Q_EMIT renameChanged();
}
