#include "searchhistorymanager.h"

#include "historystorage.h"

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
    const QString key = QString::fromLatin1(kStorageKey);
    if (m_settings->typeOf(key) != SettingsStore::Type::StringList)
        return {};
    return m_settings->stringList(key).value_or(QStringList());
}

void SearchHistoryManager::add(const QString &term)
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList list = getHistory();
    auto it = std::find_if(list.begin(), list.end(),
                           [&trimmed](const QString &t) { return historystorage::sameText(t, trimmed); });
    if (it != list.end())
        list.erase(it);
    list.prepend(trimmed);
    if (list.size() > kMaxCount)
        list.resize(kMaxCount);
    m_settings->setStringList(QString::fromLatin1(kStorageKey), list);
}

void SearchHistoryManager::remove(const QString &term)
{
    QStringList list = getHistory();
    auto it = std::find_if(list.begin(), list.end(),
                           [&term](const QString &t) { return historystorage::sameText(t, term); });
    if (it == list.end())
        return;
    list.erase(it);
    m_settings->setStringList(QString::fromLatin1(kStorageKey), list);
}

void SearchHistoryManager::clear()
{
    m_settings->remove(QString::fromLatin1(kStorageKey));
}
