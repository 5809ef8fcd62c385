/*
 * Keeps the imported scripts as a list in memory, mirrored in the settings store, and tells
 * listeners what changed. A stored list may be decoded on a pool thread; accessors that need it
 * first call settle(), which waits for that decoding, while whenRead() takes a callback instead.
 * Most edits follow one order: settle, snapshot the entries and enabled texts, change m_entries,
 * save(), then announce() the differences from the snapshots. A change made to the store by
 * someone else is read back and announced the same way, and m_writing keeps the library's own
 * writes from coming back as such.
 */
#include "core/engine/scriptlibrary.h"

#include "core/engine/jsengine.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <QLoggingCategory>
#include <QPointer>

#include <condition_variable>
#include <mutex>

Q_LOGGING_CATEGORY(lcScriptLibrary, "tavrin.engine.library")

namespace {

using settingkeys::kAutoSwitchSource;
using settingkeys::kImportedScripts;
using settingkeys::kSavedScripts;
using settingkeys::kScriptLocalNetworkAccess;

// Without auto-switch the first enabled entry alone counts, even if more are marked: flags off,
// on, on give one text, and two with auto-switch.
QStringList enabledOf(const QList<ImportedScriptInfo> &entries, bool autoSwitch)
{
    QStringList texts;
    for (const ImportedScriptInfo &entry : entries) {
        if (!entry.isEnabled)
            continue;
        texts.append(entry.content);
        if (!autoSwitch)
            break;
    }
    return texts;
}

} // namespace

// Numbers start at 2 and the first free one wins: with "A" and "A (2)" taken, "A" becomes "A (3)".
// The comparison is exact, so case matters.
QString ScriptLibrary::uniqueName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = name + QStringLiteral(" (%1)").arg(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

// A decoding of the stored library on a pool thread; the main thread takes it in.
struct ScriptLibrary::Decoding {
    QByteArray stored;
    // Guards result alone, the one field both threads touch while the job runs. stored is set
    // before the job starts and is only read by the worker.
    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;   // main thread
    std::optional<Result<QList<ImportedScriptInfo>>> result;   // set once, under mutex
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters;   // main thread
};

ScriptLibrary::ScriptLibrary(SettingsStore *settings, QObject *parent)
    : ScriptLibrary(settings, Reading::Now, parent)
{
}

// Decoding is put off only when asked for and when a library is stored. Otherwise the entries are
// read here, which also covers a store that has just the older form.
ScriptLibrary::ScriptLibrary(SettingsStore *settings, Reading reading, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    std::optional<QByteArray> stored;
    if (reading == Reading::InBackground)
        stored = settingkeys::stored(*m_settings, kImportedScripts);
    if (!stored) {
        read(true);
    } else {
        // The bytes are shared, not copied; the store itself stays on this thread.
        m_autoSwitch = settingkeys::read(*m_settings, kAutoSwitchSource);
        m_decoding = std::make_shared<Decoding>();
        m_decoding->stored = *stored;
    }
    // Connected after the first reading. The older key counts too, since the entries come from it
    // when no readable library is stored.
    connect(m_settings, &SettingsStore::changed, this, [this](const QString &key) {
        if (m_writing)
            return;
        if (key == kImportedScripts.name || key == kAutoSwitchSource.name || key == kSavedScripts.name)
            readAndAnnounce();
    });
}

// Starts the job at most once, so settle() and whenRead() may both call it. The lambda shares
// ownership of the job, which lets the worker finish even if the library is destroyed meanwhile.
void ScriptLibrary::beginDecoding()
{
    if (!m_decoding || m_decoding->started)
        return;
    m_decoding->started = true;
    QPointer<ScriptLibrary> self(this);
    dispatch::global([job = m_decoding, self] {
            Result<QList<ImportedScriptInfo>> decoded = ImportedScriptInfo::decodeList(job->stored);
            {
                std::lock_guard lock(job->mutex);
                job->result.emplace(std::move(decoded));
            }
            job->finished.notify_all();
            dispatch::main([job, self] {
                // self is looked at on the main thread only. The job no longer matches when
                // settle() has already taken the result in, and then there is nothing left to do.
                if (self && self->m_decoding == job)
                    self->finishReading();
            });
        });
}

ScriptLibrary::~ScriptLibrary() = default;

ScriptLibrary *ScriptLibrary::shared()
{
    // Lives for the process; decoded on a pool thread when first wanted (the engine's start
    // after the first frame), so the window's start shares the machine with nothing.
    static ScriptLibrary *library = new ScriptLibrary(SettingsStore::shared(), Reading::InBackground);
    return library;
}

// Blocks the calling thread until the entries are there, and costs nothing once they are. It is
// const because accessors use it; the casts only complete the reading they depend on.
void ScriptLibrary::settle() const
{
    if (!m_decoding)
        return;
    const_cast<ScriptLibrary *>(this)->beginDecoding();
    {
        std::unique_lock lock(m_decoding->mutex);
        // The predicate is checked before sleeping, so a result that arrived before this wait
        // isn't missed.
        m_decoding->finished.wait(lock, [job = m_decoding.get()] { return job->result.has_value(); });
    }
    const_cast<ScriptLibrary *>(this)->finishReading();
}

// Must run on the main thread with the result present. m_decoding is emptied first, so accessors
// called from here on use m_entries directly and don't wait again.
void ScriptLibrary::finishReading()
{
    const std::shared_ptr<Decoding> job = std::exchange(m_decoding, nullptr);
    std::optional<Result<QList<ImportedScriptInfo>>> decoded;
    {
        std::lock_guard lock(job->mutex);
        decoded = std::move(job->result);
    }
    bool migrated = false;
    m_entries = entriesFrom(std::move(job->stored), std::move(decoded), &migrated);
    if (applyRule() || migrated)
        save();
    for (auto &[context, fn] : job->waiters) {
        // Handed to the dispatcher, not called in place: this can run inside an accessor's
        // settle(), whose caller doesn't expect other code to run. Waiters whose context is gone
        // are dropped.
        if (context)
            dispatch::main(context, std::move(fn));
    }
}

// With nothing left to decode, fn runs before this returns; otherwise it runs later, so callers
// have to cope with both orders.
void ScriptLibrary::whenRead(QObject *context, std::function<void()> fn)
{
    if (!m_decoding)
        return fn();
    m_decoding->waiters.emplace_back(context, std::move(fn));
    beginDecoding();
}

const QList<ImportedScriptInfo> &ScriptLibrary::entries() const
{
    settle();
    return m_entries;
}

bool ScriptLibrary::autoSwitch() const
{
    settle();
    return m_autoSwitch;
}

bool ScriptLibrary::hadStoredScripts() const
{
    settle();
    return m_hadStoredScripts;
}

// Answers from the settings alone, without building a library or writing anything. A missing or
// undecodable library falls back to the older key; nullopt means that key isn't stored either.
std::optional<QStringList> ScriptLibrary::storedEnabledScripts(const SettingsStore *settings)
{
    if (const auto data = settingkeys::stored(*settings, kImportedScripts)) {
        if (const auto library = ImportedScriptInfo::decodeList(*data))
            return enabledOf(*library, settingkeys::read(*settings, kAutoSwitchSource));
    }
    return settingkeys::stored(*settings, kSavedScripts);
}

QList<ImportedScriptInfo> ScriptLibrary::readEntries(bool *migrated)
{
    return entriesFrom(settingkeys::stored(*m_settings, kImportedScripts), std::nullopt, migrated);
}

// The entries of stored (decoded already, or now), else of the older form.
QList<ImportedScriptInfo> ScriptLibrary::entriesFrom(std::optional<QByteArray> stored,
                                                     std::optional<Result<QList<ImportedScriptInfo>>> decoded,
                                                     bool *migrated)
{
    *migrated = false;
    // Becomes true for a readable library, even an empty one, or for a stored older form. It stays
    // false if neither is found.
    m_hadStoredScripts = false;
    if (stored) {
        if (!decoded)
            decoded.emplace(ImportedScriptInfo::decodeList(*stored));
        if (*decoded) {
            m_hadStoredScripts = true;
            return std::move(*decoded).value();
        }
        qCWarning(lcScriptLibrary) << "stored script library is unreadable:" << decoded->error();
        // Execution goes on to the older form below, so an unreadable library can still yield
        // entries.
        setAside(*stored);
    }
    // The older form: the texts of the last load, taken over as entries of their own.
    QList<ImportedScriptInfo> entries;
    const std::optional<QStringList> saved = settingkeys::stored(*m_settings, kSavedScripts);
    m_hadStoredScripts = saved.has_value();
    if (!saved)
        return entries;
    QStringList names;
    for (const QString &text : *saved) {
        const JSEngine::ScriptHeader header = JSEngine::readScriptHeader(text);
        ImportedScriptInfo entry;
        // names holds what this loop has assigned so far, so two scripts without a header name get
        // the default name and the same name with " (2)".
        entry.name = ScriptLibrary::uniqueName(header.name.isEmpty() ? QStringLiteral("未命名脚本") : header.name, names);
        entry.version = header.version.isEmpty() ? QStringLiteral("未知") : header.version;
        entry.content = text;
        // All start enabled; on a first reading without auto-switch, applyRule() then leaves just
        // the first one on.
        entry.isEnabled = true;
        names.append(entry.name);
        entries.append(entry);
    }
    *migrated = !entries.isEmpty();
    return entries;
}

void ScriptLibrary::read(bool settle)
{
    m_autoSwitch = settingkeys::read(*m_settings, kAutoSwitchSource);
    bool migrated = false;
    m_entries = readEntries(&migrated);
    // Only a first reading settles the store. Another writer may be midway through its keys
    // (the library, then the flag): what it left is read as it is, and enabledScripts() keeps
    // the rule meanwhile.
    if (settle && (applyRule() || migrated))
        save();
}

void ScriptLibrary::readAndAnnounce()
{
    // A pending decoding has to be taken in first. Otherwise the snapshot would be empty, each
    // entry would be announced as added, and the older bytes could later replace what is read
    // here.
    settle();
    const QList<ImportedScriptInfo> before = m_entries;
    const QStringList enabledBefore = enabledScripts();
    const bool autoBefore = m_autoSwitch;
    read(false);
    if (autoBefore != m_autoSwitch)
        Q_EMIT autoSwitchChanged(m_autoSwitch);
    announce(before, enabledBefore);
}

// Keeps a copy of an unreadable library under a key of its own, so the next save cannot lose it.
void ScriptLibrary::setAside(const QByteArray &unreadable)
{
    const QString setAsideKey = kImportedScripts.name + QStringLiteral(".unreadable");
    QString key = setAsideKey;
    // Tries ".unreadable", then ".unreadable.2", ".unreadable.3" and so on. It ends at the first
    // free key, or earlier at one that already holds the same bytes.
    for (int n = 2; m_settings->contains(key); ++n) {
        if (m_settings->data(key) == unreadable)
            return;   // set aside already, and reported then
        key = setAsideKey + QStringLiteral(".%1").arg(n);
    }
    m_writing = true;
    m_settings->setData(key, unreadable);
    m_writing = false;
    m_unreadableNotice = true;
}

void ScriptLibrary::save()
{
    // Held across both steps, since writing the library and removing the older key would each set
    // off a rereading.
    m_writing = true;
    settingkeys::write(*m_settings, kImportedScripts, ImportedScriptInfo::encodeList(m_entries));
    // One stored copy: the older form's texts are in the library now.
    if (m_settings->contains(kSavedScripts.name))
        m_settings->remove(kSavedScripts.name);
    m_writing = false;
}

// Without auto-switch, only the first enabled entry stays enabled. True when anything changed.
bool ScriptLibrary::applyRule()
{
    if (m_autoSwitch)
        return false;
    bool seen = false;
    bool corrected = false;
    // Flags on, off, on become on, off, off, and the result is true; the caller is the one who
    // saves.
    for (ImportedScriptInfo &entry : m_entries) {
        if (entry.isEnabled && seen) {
            entry.isEnabled = false;
            corrected = true;
        }
        seen = seen || entry.isEnabled;
    }
    return corrected;
}

// Matches entries by uuid, so a rename is a change and not a removal plus an addition. Call it
// once m_entries has its final state. enabledScriptsChanged follows the texts and their order
// alone: a new name or source count doesn't cause it.
void ScriptLibrary::announce(const QList<ImportedScriptInfo> &before, const QStringList &enabledBefore)
{
    auto find = [](const QList<ImportedScriptInfo> &list, const QString &id) -> const ImportedScriptInfo * {
        for (const ImportedScriptInfo &e : list) {
            if (e.uuid == id)
                return &e;
        }
        return nullptr;
    };
    for (const ImportedScriptInfo &old : before) {
        if (!find(m_entries, old.uuid))
            Q_EMIT entryRemoved(old.uuid);
    }
    for (const ImportedScriptInfo &now : std::as_const(m_entries)) {
        const ImportedScriptInfo *old = find(before, now.uuid);
        if (!old)
            Q_EMIT entryAdded(now.uuid);
        else if (!(*old == now))
            Q_EMIT entryChanged(now.uuid);
    }
    if (enabledBefore != enabledScripts())
        Q_EMIT enabledScriptsChanged();
}

std::optional<ImportedScriptInfo> ScriptLibrary::entry(const QString &id) const
{
    const int index = indexOf(id);
    return index < 0 ? std::nullopt : std::optional<ImportedScriptInfo>(m_entries.at(index));
}

int ScriptLibrary::indexOf(const QString &id) const
{
    settle();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).uuid == id)
            return int(i);
    }
    return -1;
}

QStringList ScriptLibrary::enabledScripts() const
{
    settle();
    return enabledOf(m_entries, m_autoSwitch);
}

// Texts need not be unique in the list; the first match is returned, enabled or not.
std::optional<ImportedScriptInfo> ScriptLibrary::entryWithContent(const QString &content) const
{
    for (const ImportedScriptInfo &e : entries()) {
        if (e.content == content)
            return e;
    }
    return std::nullopt;
}

QString ScriptLibrary::importScript(const QString &content, const QString &name, const QString &version,
                                    int sourceCount, bool replaceSameName)
{
    settle();
    const QList<ImportedScriptInfo> before = m_entries;
    const QStringList enabledBefore = enabledScripts();
    QString id;
    auto it = replaceSameName ? std::find_if(m_entries.begin(), m_entries.end(),
                                             [&](const ImportedScriptInfo &e) { return e.name == name; })
                              : m_entries.end();
    if (it != m_entries.end()) {
        *it = ImportedScriptInfo{it->uuid, name, version, sourceCount, content, it->isEnabled};
        id = it->uuid;
    } else {
        QStringList names;
        for (const ImportedScriptInfo &e : std::as_const(m_entries))
            names.append(e.name);
        ImportedScriptInfo entry;
        // When replacing was asked for, reaching this branch means no entry has the name, so it
        // can be used as it is.
        entry.name = replaceSameName ? name : ScriptLibrary::uniqueName(name, names);
        entry.version = version;
        entry.sourceCount = sourceCount;
        entry.content = content;
        // Only the first script of an empty library starts enabled; later imports leave the
        // running choice alone.
        entry.isEnabled = m_entries.isEmpty();
        id = entry.uuid;
        m_entries.append(entry);
    }
    save();
    announce(before, enabledBefore);
    return id;
}

void ScriptLibrary::setEnabled(const QString &id, bool enabled)
{
    settle();
    const int index = indexOf(id);
    if (index < 0)
        return;
    const QList<ImportedScriptInfo> before = m_entries;
    const QStringList enabledBefore = enabledScripts();
    // Switching off touches this entry alone and may leave none enabled. Without auto-switch,
    // enabling the third of three entries turns the first two off.
    if (m_autoSwitch || !enabled) {
        m_entries[index].isEnabled = enabled;
    } else {
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            m_entries[i].isEnabled = i == index;
    }
    save();
    announce(before, enabledBefore);
}

void ScriptLibrary::remove(const QString &id)
{
    settle();
    const QList<ImportedScriptInfo> before = m_entries;
    const QStringList enabledBefore = enabledScripts();
    m_entries.removeIf([&](const ImportedScriptInfo &e) { return e.uuid == id; });
    save();
    // The permission is stored apart from the entries, so it has to be withdrawn separately or its
    // id would stay in the settings.
    if (localNetworkAccess(id))
        setLocalNetworkAccess(id, false);
    announce(before, enabledBefore);
}

bool ScriptLibrary::localNetworkAccess(const QString &id) const
{
    return settingkeys::read(*m_settings, kScriptLocalNetworkAccess).contains(id);
}

void ScriptLibrary::setLocalNetworkAccess(const QString &id, bool allowed)
{
    QStringList ids = settingkeys::read(*m_settings, kScriptLocalNetworkAccess);
    if (ids.contains(id) == allowed)
        return;
    if (allowed)
        ids.append(id);
    else
        ids.removeAll(id);
    settingkeys::write(*m_settings, kScriptLocalNetworkAccess, ids);
    Q_EMIT localNetworkAccessChanged(id);
}

// Gives one flag per text, in the order of contents. If several enabled entries share a text, one
// permitted id among them is enough; a disabled entry's permission doesn't count.
QList<bool> ScriptLibrary::localNetworkAccessFor(const QStringList &contents) const
{
    const QStringList ids = settingkeys::read(*m_settings, kScriptLocalNetworkAccess);
    QList<bool> out;
    for (const QString &content : contents) {
        out.append(std::any_of(m_entries.begin(), m_entries.end(), [&](const ImportedScriptInfo &e) {
            return e.isEnabled && e.content == content && ids.contains(e.uuid);
        }));
    }
    return out;
}

bool ScriptLibrary::rename(const QString &id, const QString &newName)
{
    settle();
    const QString trimmed = newName.trimmed();
    const int index = indexOf(id);
    if (trimmed.isEmpty() || index < 0)
        return false;
    // The entry's own name is left out, so renaming "A" to "A" keeps "A" and doesn't give "A (2)".
    QStringList others;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i != index)
            others.append(m_entries.at(i).name);
    }
    const QList<ImportedScriptInfo> before = m_entries;
    const QStringList enabledBefore = enabledScripts();
    m_entries[index].name = ScriptLibrary::uniqueName(trimmed, others);
    save();
    announce(before, enabledBefore);
    return true;
}

void ScriptLibrary::setAutoSwitch(bool enabled)
{
    settle();
    const bool changed = enabled != m_autoSwitch;
    const QList<ImportedScriptInfo> before = m_entries;
    // Taken before the flag changes, because enabledScripts() depends on it.
    const QStringList enabledBefore = enabledScripts();
    m_autoSwitch = enabled;
    m_writing = true;
    settingkeys::write(*m_settings, kAutoSwitchSource, enabled);
    m_writing = false;
    if (changed)
        Q_EMIT autoSwitchChanged(enabled);
    // Matters when switching to false: with two entries on, the second is turned off and saved.
    // Switching to true leaves the flags as they are.
    if (applyRule())
        save();
    announce(before, enabledBefore);
}

// Turns off each enabled entry with this text, since a second copy would otherwise keep it
// running. The first one's id and name are reported; an empty result means none was enabled. No
// other script is enabled in its place.
QString ScriptLibrary::switchOff(const QString &content)
{
    settle();
    const QList<ImportedScriptInfo> before = m_entries;
    const QStringList enabledBefore = enabledScripts();
    QString name;
    QString id;
    for (ImportedScriptInfo &entry : m_entries) {
        if (entry.content == content && entry.isEnabled) {
            entry.isEnabled = false;
            if (id.isEmpty()) {
                id = entry.uuid;
                name = entry.name;
            }
        }
    }
    if (id.isEmpty())
        return {};
    save();
    announce(before, enabledBefore);
    Q_EMIT scriptSwitchedOff(id, name);
    return name;
}

void ScriptLibrary::setSourceCount(const QString &content, int count)
{
    settle();
    const QList<ImportedScriptInfo> before = m_entries;
    bool changed = false;
    for (ImportedScriptInfo &entry : m_entries) {
        if (entry.content == content && entry.sourceCount != count) {
            entry.sourceCount = count;
            changed = true;
        }
    }
    if (!changed)
        return;
    save();
    // Source counts don't affect the enabled texts, so the current list serves as the earlier one
    // and enabledScriptsChanged isn't emitted.
    announce(before, enabledScripts());
}
