/*
 * Keeps a copy of the library's entries and compares each new list with it by uuid, so that views
 * see removed rows, appended rows and changed roles instead of a reset wherever that is enough.
 * setEntries() works on m_entries in stages: removal, append, then either a reset or a comparison
 * field by field. The ids with local network access are held apart in m_localAccess, and data()
 * matches them to a row by uuid.
 */
#include "scriptlistmodel.h"

#include "scriptimport.h"

int ScriptListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ScriptListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ImportedScriptInfo &entry = m_entries.at(index.row());
    switch (role) {
    case IdRole:          return entry.id();
    case Qt::DisplayRole:
    case NameRole:        return scriptimport::shownText(entry.name);
    case VersionRole:     return scriptimport::shownText(entry.version);
    case SourceCountRole: return int(entry.sourceCount);
    case IsEnabledRole:   return entry.isEnabled;
    case LocalNetworkAccessRole: return m_localAccess.contains(entry.uuid);
    }
    return {};
}

QHash<int, QByteArray> ScriptListModel::roleNames() const
{
    return {{IdRole, "scriptId"}, {NameRole, "name"}, {VersionRole, "version"},
            {SourceCountRole, "sourceCount"}, {IsEnabledRole, "isEnabled"},
            {LocalNetworkAccessRole, "localNetworkAccess"}};
}

void ScriptListModel::setEntries(const QList<ImportedScriptInfo> &entries)
{
    const qsizetype oldCount = m_entries.size();
    // Rows gone (the rest in the same order): remove them one by one, from the end.
    if (entries.size() < m_entries.size()) {
        // Walks both lists at once. With old A B C D and new A C, B and D fail to match and gone
        // becomes 1, 3. j reaches the end of entries only if the new list is the old one with rows
        // left out; otherwise nothing is removed here.
        QList<qsizetype> gone;
        qsizetype j = 0;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (j < entries.size() && entries.at(j).uuid == m_entries.at(i).uuid)
                ++j;
            else
                gone.append(i);
        }
        if (j == entries.size()) {
            // From the end, because removing row 1 first would shift row 3 to 2 and make the later
            // index wrong.
            for (auto it = gone.crbegin(); it != gone.crend(); ++it) {
                beginRemoveRows({}, int(*it), int(*it));
                m_entries.removeAt(*it);
                endRemoveRows();
            }
        }
    }
    // Rows added at the end.
    if (entries.size() > m_entries.size()) {
        bool prefix = true;
        for (qsizetype i = 0; prefix && i < m_entries.size(); ++i)
            prefix = entries.at(i).uuid == m_entries.at(i).uuid;
        if (prefix) {
            // The last row is inclusive: going from 2 entries to 4 inserts rows 2 to 3.
            beginInsertRows({}, int(m_entries.size()), int(entries.size() - 1));
            m_entries.append(entries.mid(m_entries.size()));
            endInsertRows();
        }
    }
    // Checked again after both stages: a reordered list, or rows added in the middle, matches
    // neither stage and ends in the reset.
    bool sameRows = entries.size() == m_entries.size();
    for (qsizetype i = 0; sameRows && i < entries.size(); ++i)
        sameRows = entries.at(i).uuid == m_entries.at(i).uuid;
    if (!sameRows) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    } else {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ImportedScriptInfo &old = m_entries.at(i);
            const ImportedScriptInfo &now = entries.at(i);
            QList<int> roles;
            if (old.name != now.name)
                roles << NameRole << Qt::DisplayRole;
            if (old.version != now.version)
                roles << VersionRole;
            if (old.sourceCount != now.sourceCount)
                roles << SourceCountRole;
            if (old.isEnabled != now.isEnabled)
                roles << IsEnabledRole;
            // Stored after the comparisons, since old refers to this very element, and before the
            // signal, so that a view reading data() in response gets the new value. Fields without
            // a role are taken over silently.
            m_entries[i] = now;
            if (!roles.isEmpty())
                Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
        }
    }
    if (m_entries.size() != oldCount)
        Q_EMIT countChanged();
}

void ScriptListModel::setLocalNetworkAccess(const QStringList &ids)
{
    // The new ids are in place before any signal, as data() reads m_localAccess. Only rows whose
    // membership flipped are announced.
    const QStringList before = std::exchange(m_localAccess, ids);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const QString &id = m_entries.at(i).uuid;
        if (before.contains(id) != ids.contains(id))
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {LocalNetworkAccessRole});
    }
}
