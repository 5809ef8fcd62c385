#pragma once

#include "core/engine/importedscriptinfo.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

#include <optional>

class SettingsStore;

// The user's script library: the one stored copy of the imported scripts ("importedScriptInfo"),
// the auto-switch flag ("kAutoSwitchSource") and the rule that, with auto-switch off, at most one
// script is enabled. The library screen and the script engine both work through it; neither
// writes the keys itself. A library stored only in the older form ("savedJSScripts", the texts of
// the last load) is taken over, and that older key is removed once the library is written.
// Follows its keys when the store changes them from elsewhere (a settings file that becomes
// readable later, another writer). The stored library can be decoded on a pool thread (the app's
// is, so a large one costs the window nothing): that starts with whenRead() or the first use,
// and a use before it finished waits for it. Main thread.
class ScriptLibrary : public QObject {
    Q_OBJECT
public:
    enum class Reading { Now, InBackground };
    explicit ScriptLibrary(SettingsStore *settings, QObject *parent = nullptr);
    ScriptLibrary(SettingsStore *settings, Reading reading, QObject *parent = nullptr);
    ~ScriptLibrary() override;

    // The app's library, over the app's settings.
    static ScriptLibrary *shared();

    SettingsStore *settings() const { return m_settings; }
    const QList<ImportedScriptInfo> &entries() const;
    std::optional<ImportedScriptInfo> entry(const QString &id) const;
    int indexOf(const QString &id) const;
    // The first entry whose script is this very text (the same bytes, the same SHA-256).
    std::optional<ImportedScriptInfo> entryWithContent(const QString &content) const;
    bool autoSwitch() const;
    // Whether the last reading found scripts stored: a readable library, or the older form.
    bool hadStoredScripts() const;
    // Whether the stored library has been decoded (and taken in) yet.
    bool isRead() const { return !m_decoding; }
    // Runs fn on the main thread once the stored library is taken in (at once when it is);
    // starts the background decoding.
    void whenRead(QObject *context, std::function<void()> fn);

    // The texts the engine runs, in library order: every enabled entry (one at most without
    // auto-switch).
    QStringList enabledScripts() const;
    // What a store holds for the engine to run at start, without changing the store: the
    // enabled scripts of a readable library (the first only without auto-switch), else the texts
    // of the older form; nullopt when neither is stored.
    static std::optional<QStringList> storedEnabledScripts(const SettingsStore *settings);
    // name, or name followed by " (n)" for the first n from 2 on that no name of taken bears.
    static QString uniqueName(const QString &name, const QStringList &taken);

    // Adds a script, or with replaceSameName replaces the entry of that name (keeping its
    // identity and enabled state). A new entry is enabled when it is the only one. Returns the
    // entry's id.
    QString importScript(const QString &content, const QString &name, const QString &version, int sourceCount,
                         bool replaceSameName);
    // Without auto-switch enabling one script disables every other.
    void setEnabled(const QString &id, bool enabled);
    void remove(const QString &id);
    // Trimmed; made unique among the other names. False when blank or unknown.
    bool rename(const QString &id, const QString &newName);
    // Turning auto-switch off keeps only the first enabled script.
    void setAutoSwitch(bool enabled);
    // The engine's switch-off of a script that keeps failing: every enabled entry with this text.
    // Returns the name of the first such entry (empty when none).
    QString switchOff(const QString &content);
    // Whether the script may reach addresses of this machine and the local network (off until
    // the user turns it on); stored apart from the records.
    bool localNetworkAccess(const QString &id) const;
    void setLocalNetworkAccess(const QString &id, bool allowed);
    // For each text: whether an enabled entry with it has local network access.
    QList<bool> localNetworkAccessFor(const QStringList &contents) const;
    // What the script really registered once loaded.
    void setSourceCount(const QString &content, int count);

    // The stored library could not be read and was kept under a key of its own; true once.
    bool takeUnreadableNotice()
    {
        settle();
        return std::exchange(m_unreadableNotice, false);
    }

Q_SIGNALS:
    void entryAdded(const QString &id);
    void entryChanged(const QString &id);
    void entryRemoved(const QString &id);
    void autoSwitchChanged(bool enabled);
    // The list of enabled texts changed (or may have: an entry's text was replaced).
    void enabledScriptsChanged();
    void localNetworkAccessChanged(const QString &id);
    // An entry was switched off by switchOff().
    void scriptSwitchedOff(const QString &id, const QString &name);

private:
    struct Decoding;
    void read(bool settle);
    // Takes in the background decoding, waiting for it when it has not finished.
    void settle() const;
    void beginDecoding();
    void finishReading();
    void readAndAnnounce();
    QList<ImportedScriptInfo> readEntries(bool *migrated);
    QList<ImportedScriptInfo> entriesFrom(std::optional<QByteArray> stored,
                                          std::optional<Result<QList<ImportedScriptInfo>>> decoded, bool *migrated);
    void setAside(const QByteArray &unreadable);
    void save();
    bool applyRule();
    void announce(const QList<ImportedScriptInfo> &before, const QStringList &enabledBefore);

    SettingsStore *m_settings;
    QList<ImportedScriptInfo> m_entries;
    bool m_autoSwitch = false;
    bool m_writing = false;
    bool m_unreadableNotice = false;
    bool m_hadStoredScripts = false;
    std::shared_ptr<Decoding> m_decoding;   // set while a background decoding is not taken in
};
