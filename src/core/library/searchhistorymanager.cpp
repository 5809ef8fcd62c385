/*
 * Edits a list of search terms that lives only in the settings store. Adding and removing both
 * read the whole list through getHistory(), change that copy and write it back, so no cached state
 * has to be kept in step with the store. Both find an existing term with the same text comparison.
 */
#include "searchhistorymanager.h"

#include "historystorage.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <algorithm>

SearchHistoryManager::SearchHistoryManager(SettingsStore *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

SearchHistoryManager *SearchHistoryManager::shared()
{
    static SearchHistoryManager *manager = new SearchHistoryManager(SettingsStore::shared());   // lives for the process
    return manager;
}

QStringList SearchHistoryManager::getHistory() const
{
    // Only a text list: another kind stored under the key reads as no history.
    if (m_settings->typeOf(settingkeys::kSearchHistory.name) != SettingsStore::Type::StringList)
        return {};
    return settingkeys::read(*m_settings, settingkeys::kSearchHistory);
}

void SearchHistoryManager::add(const QString &term)
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        return;
    // A value of another kind reads as an empty list here, so the write below replaces it.
    QStringList list = getHistory();
    auto it = std::find_if(list.begin(), list.end(),
                           [&trimmed](const QString &t) { return historystorage::sameText(t, trimmed); });
    if (it != list.end())
        list.erase(it);
    list.prepend(trimmed);
    // Repeating a stored term only moves it to the front. A new term on a full list makes 21, and
    // the oldest one is dropped.
    if (list.size() > kMaxCount)
        list.resize(kMaxCount);
    settingkeys::write(*m_settings, settingkeys::kSearchHistory, list);
}

void SearchHistoryManager::remove(const QString &term)
{
    QStringList list = getHistory();
    auto it = std::find_if(list.begin(), list.end(),
                           [&term](const QString &t) { return historystorage::sameText(t, term); });
    if (it == list.end())
        return;
    list.erase(it);
    settingkeys::write(*m_settings, settingkeys::kSearchHistory, list);
}

void SearchHistoryManager::clear()
{
    m_settings->remove(settingkeys::kSearchHistory.name);
}
