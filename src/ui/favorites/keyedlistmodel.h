#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

// A list model of struct rows that each carry a string `id`. sync() turns the shown rows into a
// new list with row removals, moves and insertions and a dataChanged naming only the roles that
// differ, never a reset: a view keeps its delegates (and a row being dragged stays alive).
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
        QHash<QString, qsizetype> target;
        target.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            target.insert(next.at(i).id, i);
        if (target.size() != next.size()) {
            // Ids must be unique for the steps below; a list that breaks that is shown anew.
            beginResetModel();
            m_rows = next;
            endResetModel();
            return;
        }
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (target.contains(m_rows.at(i).id))
                continue;
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (i < m_rows.size() && m_rows.at(i).id == next.at(i).id)
                continue;
            // The row standing here belongs further down, and the rows after it are each one
            // place late: one move of this row puts them all right (a row dragged downwards).
            if (i + 1 < m_rows.size() && m_rows.at(i + 1).id == next.at(i).id) {
                const qsizetype to = target.value(m_rows.at(i).id);
                if (to > i && to < m_rows.size()) {
                    beginMoveRows({}, int(i), int(i), {}, int(to + 1));
                    m_rows.move(i, to);
                    endMoveRows();
                    if (m_rows.at(i).id == next.at(i).id)
                        continue;
                }
            }
            qsizetype from = -1;
            for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                if (m_rows.at(j).id == next.at(i).id) {
                    from = j;
                    break;
                }
            }
            if (from >= 0) {
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                endMoveRows();
            } else {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, next.at(i));
                endInsertRows();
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
    // The roles whose values differ between two rows with the same id.
    virtual QList<int> differingRoles(const Row &shown, const Row &next) const = 0;
    QList<Row> m_rows;
};
