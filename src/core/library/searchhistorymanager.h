#pragma once

#include <QObject>
#include <QStringList>

class SettingsStore;

// The search terms the user searched for, newest first, at most 20, kept only in the settings
// store under "kSearchHistory" (a text list): every call reads the stored list and writes back
// what it changed. Main thread only; it tells no one of changes.
class SearchHistoryManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCount = 20;

    explicit SearchHistoryManager(SettingsStore *settings, QObject *parent = nullptr);
    static SearchHistoryManager *shared();

    // The stored terms, newest first; empty when the key is absent or holds no text list.
    QStringList getHistory() const;
    // Stores the trimmed term first without an older copy, keeping kMaxCount; ignores blank terms.
    void add(const QString &term);
    // Removes the first stored term equal to term (not trimmed); writes only when one was found.
    void remove(const QString &term);
    // Removes the stored list.
    void clear();

private:
    SettingsStore *m_settings;
};
