#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

// A list model of struct rows, each with an identity (by default its string `id`). sync() turns
// the shown rows into a new list with row removals, moves and insertions and a dataChanged
// naming only the roles that differ, never a reset: a view keeps its delegates (and a row being
// dragged stays alive).
template <typename Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    const Row &row(int index) const { return m_rows.at(index); }

    int indexOf(const QString &id) const
    {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).id == id)
                return int(i);
        }
        return -1;
    }

    void sync(const QList<Row> &next)
    {
        if (m_rows.isEmpty() && next.isEmpty())
            return;
        QStringList shownIds = identities(m_rows);
        const QStringList nextIds = identities(next);
        QHash<QString, qsizetype> target;
        target.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            target.insert(nextIds.at(i), i);
        if (target.size() != next.size()) {
            // Identities must be unique for the steps below; a list that breaks that is shown anew.
            beginResetModel();
            m_rows = next;
            endResetModel();
            return;
        }
        if (std::none_of(shownIds.cbegin(), shownIds.cend(), [&](const QString &id) { return target.contains(id); })) {
            // Nothing stays (a new search, a first fill): out in one step and in in one step.
            if (!m_rows.isEmpty()) {
                beginRemoveRows({}, 0, int(m_rows.size()) - 1);
                m_rows.clear();
                endRemoveRows();
            }
            if (!next.isEmpty()) {
                beginInsertRows({}, 0, int(next.size()) - 1);
                m_rows = next;
                endInsertRows();
            }
            return;
        }
        // Rows that go, a run of neighbours at a time.
        for (qsizetype last = m_rows.size() - 1; last >= 0; --last) {
            if (target.contains(shownIds.at(last)))
                continue;
            qsizetype first = last;
            while (first > 0 && !target.contains(shownIds.at(first - 1)))
                --first;
            beginRemoveRows({}, int(first), int(last));
            m_rows.remove(first, last - first + 1);
            shownIds.remove(first, last - first + 1);
            endRemoveRows();
            last = first;
        }
        const QSet<QString> kept(shownIds.cbegin(), shownIds.cend());
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (i < m_rows.size() && shownIds.at(i) == nextIds.at(i))
                continue;
            // The row standing here belongs further down, and the rows after it are each one
            // place late: one move of this row puts them all right (a row dragged downwards).
            if (i + 1 < m_rows.size() && shownIds.at(i + 1) == nextIds.at(i)) {
                const qsizetype to = target.value(shownIds.at(i));
                if (to > i && to < m_rows.size()) {
                    beginMoveRows({}, int(i), int(i), {}, int(to + 1));
                    m_rows.move(i, to);
                    shownIds.move(i, to);
                    endMoveRows();
                    if (shownIds.at(i) == nextIds.at(i))
                        continue;
                }
            }
            const qsizetype from = shownIds.indexOf(nextIds.at(i), i + 1);
            if (from >= 0) {
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                shownIds.move(from, i);
                endMoveRows();
            } else {
                // New rows, a run of neighbours at a time (a next page comes in one step).
                qsizetype end = i + 1;
                while (end < next.size() && !kept.contains(nextIds.at(end)))
                    ++end;
                beginInsertRows({}, int(i), int(end - 1));
                for (qsizetype j = i; j < end; ++j) {
                    m_rows.insert(j, next.at(j));
                    shownIds.insert(j, nextIds.at(j));
                }
                endInsertRows();
                i = end - 1;
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QList<int> roles = differingRoles(m_rows.at(i), next.at(i));
            if (roles.isEmpty())
                continue;
            m_rows[i] = next.at(i);
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, roles);
        }
    }

protected:
    // The rows' identities in order; a row keeps its delegate while its identity stays.
    virtual QStringList identities(const QList<Row> &rows) const
    {
        QStringList ids;
        ids.reserve(rows.size());
        for (const Row &row : rows)
            ids.append(row.id);
        return ids;
    }
    // The roles whose values differ between two rows with the same identity.
    virtual QList<int> differingRoles(const Row &shown, const Row &next) const = 0;
    QList<Row> m_rows;
};
