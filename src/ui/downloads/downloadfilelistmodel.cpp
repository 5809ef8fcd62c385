/*
 * Serves a flat list of file rows to a view and keeps the view's state as far as it can when a new
 * list arrives. setRows passes the stored rows and the new ones to applyRows, which compares them
 * by fileId and picks in-place changes, single removals or a full reset. The model hands in its
 * protected notifications as callbacks, so the comparison can stay a free template that knows
 * neither the row type nor its roles.
 */
#include "downloadfilelistmodel.h"

namespace {

// The model's protected change notifications, handed in by the model itself.
struct ModelOps {
    std::function<void(int)> beginRemove;
    std::function<void()> endRemove;
    std::function<void()> beginReset;
    std::function<void()> endReset;
};

// Replaces old by fresh with the least the view must redo: per-role changes when the identities
// are the same, removals when rows only went away (a delete), a reset otherwise (a new search).
template <typename Row, typename Key, typename Roles>
void applyRows(QAbstractListModel *model, const ModelOps &ops, QList<Row> &old, QList<Row> fresh, Key key,
               Roles changedRoles)
{
    // Compares position by position, so the same keys in another order count as different.
    const auto sameKeys = [&](const QList<Row> &a, const QList<Row> &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (key(a[i]) != key(b[i]))
                return false;
        }
        return true;
    };
    if (sameKeys(old, fresh)) {
        for (qsizetype i = 0; i < old.size(); ++i) {
            if (old[i] == fresh[i])
                continue;
            // Worked out before old[i] is overwritten, as afterwards both rows would be equal. A
            // difference that no role shows, such as the url, gives an empty list, which Qt reads
            // as all roles changed.
            const QList<int> roles = changedRoles(old[i], fresh[i]);
            old[i] = fresh[i];
            const QModelIndex at = model->index(int(i));
            Q_EMIT model->dataChanged(at, at, roles);
        }
        return;
    }
    // Only removals: fresh is old with some rows left out, in the same order.
    if (fresh.size() < old.size()) {
        // j counts the fresh rows found in order while walking through old. From A B C D to A C it
        // reaches 2, the size of fresh, so only removals happened; with A X it stops at 1 and the
        // list is reset. An empty fresh list also counts as removals.
        qsizetype j = 0;
        bool onlyRemovals = true;
        for (qsizetype i = 0; i < old.size() && onlyRemovals; ++i) {
            if (j < fresh.size() && key(old[i]) == key(fresh[j]))
                ++j;
        }
        onlyRemovals = j == fresh.size();
        if (onlyRemovals) {
            j = 0;
            // i stays put after a removal because the next row slides into its place. From A B C D
            // to A C, B goes as row 1 and then D as row 2, each index valid at its moment.
            for (qsizetype i = 0; i < old.size();) {
                if (j < fresh.size() && key(old[i]) == key(fresh[j])) {
                    ++i;
                    ++j;
                    continue;
                }
                // Qt needs the begin call before the data changes and the end call after it, for
                // each row removed.
                ops.beginRemove(int(i));
                old.removeAt(i);
                ops.endRemove();
            }
            // Removed rows are gone; the rest may have changed in place.
            applyRows(model, ops, old, std::move(fresh), key, changedRoles);
            return;
        }
    }
    ops.beginReset();
    old = std::move(fresh);
    ops.endReset();
}

} // namespace

int DownloadFileListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this list, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DownloadFileListModel::data(const QModelIndex &index, int role) const
{
    // Past this check the row lies within m_rows, as at() requires.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DownloadFileRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole: return row.displayName;
    case FileIdRole: return row.fileId;
    case SizeTextRole: return row.sizeText;
    case DateTextRole: return row.dateText;
    case IsAudioRole: return row.isAudio;
    case IsLyricsRole: return row.isLyrics;
    case IsProtectedRole: return row.isProtected;
    case IsSelectedRole: return row.isSelected;
    }
    return {};
}

QHash<int, QByteArray> DownloadFileListModel::roleNames() const
{
    // Replaces the base class's names, so QML reaches the text as displayName and not as display.
    return {{FileIdRole, "fileId"},     {DisplayNameRole, "displayName"}, {SizeTextRole, "sizeText"},
            {DateTextRole, "dateText"}, {IsAudioRole, "isAudio"},         {IsLyricsRole, "isLyrics"},
            {IsProtectedRole, "isProtected"}, {IsSelectedRole, "isSelected"}};
}

void DownloadFileListModel::setRows(QList<DownloadFileRow> rows)
{
    applyRows(this, ModelOps{[this](int row) { beginRemoveRows({}, row, row); }, [this] { endRemoveRows(); },
                       [this] { beginResetModel(); }, [this] { endResetModel(); }}, m_rows, std::move(rows), [](const DownloadFileRow &r) { return r.fileId; },
              [](const DownloadFileRow &a, const DownloadFileRow &b) {
                  QList<int> roles;
                  // data() answers both roles with this text, so both are reported.
                  if (a.displayName != b.displayName) roles << DisplayNameRole << Qt::DisplayRole;
                  if (a.sizeText != b.sizeText) roles << SizeTextRole;
                  if (a.dateText != b.dateText) roles << DateTextRole;
                  if (a.isAudio != b.isAudio) roles << IsAudioRole;
                  if (a.isLyrics != b.isLyrics) roles << IsLyricsRole;
                  if (a.isProtected != b.isProtected) roles << IsProtectedRole;
                  if (a.isSelected != b.isSelected) roles << IsSelectedRole;
                  return roles;
              });
}
