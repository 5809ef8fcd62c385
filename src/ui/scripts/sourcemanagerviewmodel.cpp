#include "sourcemanagerviewmodel.h"

#include "core/engine/scriptengine.h"
#include "core/engine/scriptlibrary.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"
#include "appservices.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>

Q_LOGGING_CATEGORY(lcScripts, "tavrin.ui.scripts")

using namespace scriptimport;

namespace {

// One picked file: refused by its name, or read on a worker thread.
struct FileOutcome {
    QString fileName;
    std::optional<QString> refusal;      // message, when the file is not read at all
    std::optional<Result<QString>> read;
};

FileOutcome readPicked(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    FileOutcome outcome;
    outcome.fileName = QFileInfo(path).fileName();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"js" && suffix != u"txt") {
        outcome.refusal = QStringLiteral("不支持的文件类型: ") + outcome.fileName;
        return outcome;
    }
    if (!url.isLocalFile()) {
        outcome.read = Result<QString>(fileerror::make(fileerror::EmptyOrUnreadable));
        return outcome;
    }
    outcome.read = readScriptFile(path);
    return outcome;
}

} // namespace

SourceManagerViewModel::SourceManagerViewModel(QObject *parent)
    : SourceManagerViewModel(AppServices::instance().scripts, AppServices::instance().settings,
                             AppServices::instance().importSession, parent)
{
}

SourceManagerViewModel::SourceManagerViewModel(ScriptEngine *engine, SettingsStore *settings, UrlSession *session,
                                               QObject *parent)
    : QObject(parent), m_engine(engine), m_library(nullptr), m_session(session)
{
    if (ScriptLibrary *own = engine->library(); own && own->settings() == settings) {
        m_library = own;
    } else {
        m_ownLibrary = std::make_unique<ScriptLibrary>(settings);
        m_library = m_ownLibrary.get();
    }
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
        m_engine->loadScripts(m_library->enabledScripts(), true);
}

void SourceManagerViewModel::publish()
{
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

int SourceManagerViewModel::indexOf(const QString &id) const
{
    return m_library->indexOf(id);
}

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
    const QStringList before = m_library->enabledScripts();
    m_library->setAutoSwitch(enabled);
    if (m_library->enabledScripts() != before)
        reloadScriptsToEngine();
}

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
    if (m_library->enabledScripts().contains(entry->content)) {
        // What runs once it is gone: the other enabled scripts; nothing is switched on for it.
        QStringList instead;
        for (const ImportedScriptInfo &other : entries()) {
            if (other.uuid != id && other.isEnabled)
                instead.append(QStringLiteral("「%1」").arg(shownText(other.name)));
        }
        message = instead.isEmpty()
            ? QStringLiteral("「%1」正在使用中。删除后将没有启用的脚本，需要脚本的歌曲将无法播放，直到启用或导入其他脚本。").arg(shownText(entry->name))
            : QStringLiteral("「%1」正在使用中。删除后将改用%2。").arg(shownText(entry->name), instead.join(u'、'));
    } else {
        message = QStringLiteral("确定删除「%1」？删除后无法恢复。").arg(shownText(entry->name));
    }
    m_deleteId = id;
    m_deleteMessage = message;
    Q_EMIT deleteConfirmChanged();
}

void SourceManagerViewModel::confirmDelete()
{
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
    const bool could = canImportFromUrl();
    m_remoteUrl = text;
    Q_EMIT remoteUrlChanged();
    if (could != canImportFromUrl())
        Q_EMIT canImportFromUrlChanged();
}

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
    Q_EMIT urlImportFinished(false);
}

void SourceManagerViewModel::download(const QUrl &url)
{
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
    setLoading(false);
    auto fail = [this](const QString &message) {
        addFailure(message);
        Q_EMIT urlImportFinished(false);
    };
    if (!result) {
        if (result.error().code == NetworkUrlSession::kDataLengthExceedsMaximum)
            return fail(QStringLiteral("脚本过大（超过 5 MB），未导入"));
        return fail(QStringLiteral("下载失败：") + result.error().message);
    }
    const UrlResponse &response = *result;
    if (response.status < 200 || response.status > 299)
        return fail(QStringLiteral("下载失败：服务器返回 %1").arg(response.status));
    const QByteArray body = response.bodyOrEmpty();
    if (body.isEmpty())
        return fail(QStringLiteral("下载失败：内容为空"));
    const std::optional<QString> text = decodeDownloadedText(body);
    if (!text)
        return fail(QStringLiteral("内容不是 UTF-8 文本，未导入"));
    if (looksLikeHtml(*text))
        return fail(QStringLiteral("该地址返回的是网页，不是脚本文件；请使用脚本的原始文件地址"));
    if (const std::optional<QString> refusal = refuseNonScript(*text))
        return fail(QStringLiteral("未导入：") + *refusal);
    const QUrl from = response.finalUrl.isValid() ? response.finalUrl : requested;
    enqueue(PendingImport{*text, extractScriptInfo(*text), displayHost(from), digestPrefix(*text), false});
    Q_EMIT urlImportFinished(true);
}

void SourceManagerViewModel::importFiles(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    auto *watcher = new QFutureWatcher<FileOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QList<FileOutcome> outcomes = watcher->future().results();
        watcher->deleteLater();
        for (const FileOutcome &outcome : outcomes) {
            if (outcome.refusal) {
                addFailure(*outcome.refusal);
            } else if (!*outcome.read) {
                addFailure(QStringLiteral("读取文件失败: ") + outcome.fileName + QStringLiteral(" - ")
                           + outcome.read->error().message);
            } else if (const auto refusal = refuseNonScript(outcome.read->value())) {
                addFailure(QStringLiteral("未导入 ") + sanitizedText(outcome.fileName) + QStringLiteral("：") + *refusal);
            } else {
                const QString &text = outcome.read->value();
                enqueue(PendingImport{text, extractScriptInfo(text), sanitizedText(outcome.fileName), digestPrefix(text), true});
            }
        }
        Q_EMIT fileImportFinished();
    });
    // Each file is read on the pool; the results come back in the order picked.
    watcher->setFuture(QtConcurrent::mapped(urls, readPicked));
}

void SourceManagerViewModel::enqueue(PendingImport item)
{
    const bool was = showImportConfirm();
    item.serial = m_nextSerial++;
    // The count of sources shown is what the script really announces, once it ran on its own.
    QPointer<SourceManagerViewModel> self(this);
    m_engine->probeScript(item.content, [self, serial = item.serial](std::optional<int> sources) {
        if (!self || !sources || *sources <= 0)
            return;
        for (PendingImport &pending : self->m_pending) {
            if (pending.serial != serial)
                continue;
            pending.registered = sources;
            if (self->head() == &pending)
                Q_EMIT self->pendingChanged();
        }
    });
    m_pending.push_back(std::move(item));
    if (m_pending.size() == 1 || was != showImportConfirm())
        Q_EMIT pendingChanged();
}

QString SourceManagerViewModel::pendingName() const
{
    const PendingImport *item = head();
    if (!item)
        return {};
    // A file, or a script without a name, never replaces a script: it takes a name of its own.
    return item->fromFile || !item->header.hasName ? uniqueName(item->header.name, namesExcept(-1))
                                                   : item->header.name;
}

QString SourceManagerViewModel::pendingVersion() const
{
    return head() ? head()->header.version : QString();
}

int SourceManagerViewModel::pendingSourceCount() const
{
    const PendingImport *item = head();
    if (!item)
        return 0;
    return item->registered ? *item->registered : item->header.sourceCount;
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
    return item && !item->fromFile && item->header.hasName && namesExcept(-1).contains(item->header.name);
}

bool SourceManagerViewModel::pendingFromFile() const
{
    return head() && head()->fromFile;
}

QString SourceManagerViewModel::pendingOriginWarning() const
{
    const PendingImport *item = head();
    if (!item || item->fromFile || !item->origin.startsWith(u"xn--") && !item->origin.contains(u".xn--"))
        return {};
    return QStringLiteral("该域名含有非英文字母，显示为编码后的形式。它可能在模仿另一个网站，请仔细核对来源。");
}

void SourceManagerViewModel::confirmImport()
{
    if (!showImportConfirm())
        return;
    PendingImport item = std::move(m_pending.front());
    m_pending.pop_front();
    if (item.fromFile) {
        m_library->importScript(item.content, item.header.name, item.header.version,
                                item.registered.value_or(item.header.sourceCount), false);
        reloadScriptsToEngine();
    } else {
        m_library->importScript(item.content, item.header.name, item.header.version,
                                item.registered.value_or(item.header.sourceCount), item.header.hasName);
        reloadScriptsToEngine();
        setRemoteUrl(QString());
    }
    Q_EMIT pendingChanged();
}

void SourceManagerViewModel::cancelImport()
{
    if (m_pending.empty())
        return;
    m_pending.pop_front();
    Q_EMIT pendingChanged();
}

void SourceManagerViewModel::addFailure(const QString &message)
{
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
    m_errorMessage.clear();
    Q_EMIT importErrorChanged();
    if (!m_pending.empty())
        Q_EMIT pendingChanged();
}

void SourceManagerViewModel::beginRename(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_renameId = id;
    m_renameOriginal = shownText(entries().at(index).name);
    m_showRename = true;
    Q_EMIT renameChanged();
}

void SourceManagerViewModel::confirmRename(const QString &draft)
{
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
