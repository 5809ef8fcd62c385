#include "sourcemanagerviewmodel.h"

#include "core/engine/scriptengine.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"
#include "scriptsservices.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>

Q_LOGGING_CATEGORY(lcScripts, "tavrin.ui.scripts")

using namespace scriptimport;

namespace {

const QString kLibraryKey = QString::fromLatin1(scriptstore::kImportedScriptInfo);
const QString kAutoSwitchKey = QString::fromLatin1(scriptstore::kAutoSwitchSource);
const QString kSetAsideKey = kLibraryKey + QStringLiteral(".unreadable");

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
    : SourceManagerViewModel(scriptsservices::engine(), scriptsservices::settings(), scriptsservices::session(),
                             parent)
{
}

SourceManagerViewModel::SourceManagerViewModel(ScriptEngine *engine, SettingsStore *settings, UrlSession *session,
                                               QObject *parent)
    : QObject(parent), m_engine(engine), m_settings(settings), m_session(session)
{
    m_autoSwitch = m_settings->boolean(kAutoSwitchKey, false);
    loadSavedScriptInfo();
    // The engine switches off a script that keeps crashing its host, in the stored library.
    connect(m_settings, &SettingsStore::changed, this, [this](const QString &key) {
        if (key == kLibraryKey && !m_saving)
            followStoredLibrary();
    });
}

void SourceManagerViewModel::followStoredLibrary()
{
    const std::optional<QByteArray> stored = m_settings->data(kLibraryKey);
    if (!stored)
        return;
    Result<QList<ImportedScriptInfo>> decoded = ImportedScriptInfo::decodeList(*stored);
    if (!decoded)
        return;
    m_sources = std::move(decoded).value();
    publish();
}

SourceManagerViewModel::~SourceManagerViewModel() = default;

void SourceManagerViewModel::loadSavedScriptInfo()
{
    const std::optional<QByteArray> stored = m_settings->data(kLibraryKey);
    if (!stored)
        return;
    Result<QList<ImportedScriptInfo>> decoded = ImportedScriptInfo::decodeList(*stored);
    if (!decoded) {
        qCWarning(lcScripts) << "stored script library is unreadable:" << decoded.error();
        setAside(*stored);
        return;
    }
    QList<ImportedScriptInfo> list = std::move(decoded).value();
    if (!m_autoSwitch) {
        bool seen = false;
        bool corrected = false;
        for (ImportedScriptInfo &entry : list) {
            if (entry.isEnabled && seen) {
                entry.isEnabled = false;
                corrected = true;
            }
            seen = seen || entry.isEnabled;
        }
        if (corrected)
            m_settings->setData(kLibraryKey, ImportedScriptInfo::encodeList(list));
    }
    m_sources = list;
    publish();
}

// Keeps a copy of an unreadable library under a key of its own, so the next save cannot lose it.
void SourceManagerViewModel::setAside(const QByteArray &unreadable)
{
    QString key = kSetAsideKey;
    for (int n = 2; m_settings->contains(key); ++n) {
        if (m_settings->data(key) == unreadable)
            return;   // set aside already, and reported then
        key = kSetAsideKey + QStringLiteral(".%1").arg(n);
    }
    m_settings->setData(key, unreadable);
    addFailure(QStringLiteral("已保存的脚本列表无法读取，已另存一份备份；新的导入不会覆盖它。"));
}

void SourceManagerViewModel::saveScriptInfo()
{
    m_saving = true;
    m_settings->setData(kLibraryKey, ImportedScriptInfo::encodeList(m_sources));
    m_saving = false;
}

void SourceManagerViewModel::reloadScriptsToEngine()
{
    QStringList texts;
    for (const ImportedScriptInfo &entry : std::as_const(m_sources)) {
        if (entry.isEnabled)
            texts.append(entry.content);
    }
    m_engine->loadScripts(texts, true);
}

void SourceManagerViewModel::publish()
{
    m_model.setEntries(m_sources);
    // The confirmation's name and replace mark depend on the names in the library.
    if (!m_pending.empty())
        Q_EMIT pendingChanged();
}

int SourceManagerViewModel::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_sources.size(); ++i) {
        if (m_sources.at(i).id() == id)
            return int(i);
    }
    return -1;
}

QStringList SourceManagerViewModel::namesExcept(int index) const
{
    QStringList names;
    for (qsizetype i = 0; i < m_sources.size(); ++i) {
        if (i != index)
            names.append(m_sources.at(i).name);
    }
    return names;
}

void SourceManagerViewModel::setAutoSwitchEnabled(bool enabled)
{
    const bool changed = enabled != m_autoSwitch;
    m_autoSwitch = enabled;
    m_settings->setBoolean(kAutoSwitchKey, enabled);
    if (changed)
        Q_EMIT isAutoSwitchEnabledChanged();
    if (enabled)
        return;
    int enabledCount = 0;
    for (ImportedScriptInfo &entry : m_sources) {
        if (entry.isEnabled && ++enabledCount > 1)
            entry.isEnabled = false;
    }
    if (enabledCount > 1) {
        publish();
        reloadScriptsToEngine();
        saveScriptInfo();
    }
}

void SourceManagerViewModel::importScript(const QString &content)
{
    const ScriptHeader header = extractScriptInfo(content);
    auto it = std::find_if(m_sources.begin(), m_sources.end(),
                           [&](const ImportedScriptInfo &e) { return e.name == header.name; });
    if (it != m_sources.end()) {
        *it = ImportedScriptInfo{it->uuid, header.name, header.version, header.sourceCount, content, it->isEnabled};
    } else {
        ImportedScriptInfo entry;
        entry.name = header.name;
        entry.version = header.version;
        entry.sourceCount = header.sourceCount;
        entry.content = content;
        entry.isEnabled = m_sources.isEmpty();
        m_sources.append(entry);
    }
    publish();
    reloadScriptsToEngine();
    saveScriptInfo();
}

void SourceManagerViewModel::setEnabled(const QString &id, bool enabled)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    if (m_autoSwitch || !enabled) {
        m_sources[index].isEnabled = enabled;
    } else {
        for (qsizetype i = 0; i < m_sources.size(); ++i)
            m_sources[i].isEnabled = i == index;
    }
    publish();
    reloadScriptsToEngine();
    saveScriptInfo();
}

void SourceManagerViewModel::toggleEnabled(const QString &id)
{
    const int index = indexOf(id);
    if (index >= 0)
        setEnabled(id, !m_sources.at(index).isEnabled);
}

void SourceManagerViewModel::deleteSource(const QString &id)
{
    m_sources.removeIf([&](const ImportedScriptInfo &e) { return e.id() == id; });
    publish();
    reloadScriptsToEngine();
    saveScriptInfo();
}

void SourceManagerViewModel::renameSource(const QString &id, const QString &newName)
{
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        return;
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_sources[index].name = uniqueName(trimmed, namesExcept(index));
    publish();
    saveScriptInfo();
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
    const QUrl from = response.finalUrl.isValid() ? response.finalUrl : requested;
    enqueue(PendingImport{*text, extractScriptInfo(*text), from.host(), digestPrefix(*text), false});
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
            } else {
                const QString &text = outcome.read->value();
                enqueue(PendingImport{text, extractScriptInfo(text), outcome.fileName, digestPrefix(text), true});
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
    m_pending.push_back(std::move(item));
    if (m_pending.size() == 1 || was != showImportConfirm())
        Q_EMIT pendingChanged();
}

QString SourceManagerViewModel::pendingName() const
{
    const PendingImport *item = head();
    if (!item)
        return {};
    // A file never replaces a script: it takes a name of its own.
    return item->fromFile ? uniqueName(item->header.name, namesExcept(-1)) : item->header.name;
}

QString SourceManagerViewModel::pendingVersion() const
{
    return head() ? head()->header.version : QString();
}

int SourceManagerViewModel::pendingSourceCount() const
{
    return head() ? head()->header.sourceCount : 0;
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
    return item && !item->fromFile && namesExcept(-1).contains(item->header.name);
}

bool SourceManagerViewModel::pendingFromFile() const
{
    return head() && head()->fromFile;
}

void SourceManagerViewModel::confirmImport()
{
    if (!showImportConfirm())
        return;
    PendingImport item = std::move(m_pending.front());
    m_pending.pop_front();
    if (item.fromFile) {
        ImportedScriptInfo entry;
        entry.name = uniqueName(item.header.name, namesExcept(-1));
        entry.version = item.header.version;
        entry.sourceCount = item.header.sourceCount;
        entry.content = item.content;
        entry.isEnabled = m_sources.isEmpty();
        m_sources.append(entry);
        publish();
        reloadScriptsToEngine();
        saveScriptInfo();
    } else {
        importScript(item.content);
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
    m_renameOriginal = m_sources.at(index).name;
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
