#pragma once

#include <QDateTime>
#include <QString>

// The downloads screen's texts: pure functions, any thread.
namespace downloadsformat {

// The file name without its extension and without a trailing id-like tag: digits only
// ("Song (2)") or six or more id characters with a digit among them ("Song (0039MnYb)").
// A word in brackets ("Song (Acoustic)", "Song (Live)") is part of the name.
QString displayName(const QString &fileName);
// Kilobytes below one megabyte, megabytes from there on (also past a gigabyte), decimal units.
QString formatSize(qint64 bytes);
// "MM-dd HH:mm" in local time.
QString formatDate(const QDateTime &date);
// The search text trimmed and lower-cased; empty means no search.
QString searchKeyword(const QString &searchText);

enum class Content { List, NoDownloads, NoMatch, EmptyFolder };
// What the content area shows for a tab (songs or files), an empty or non-empty filtered list
// and the typed search text.
Content content(bool filesTab, bool listEmpty, const QString &searchText);

struct EmptyState {
    QString icon;
    QString title;
    QString subtitle;
};
EmptyState emptyState(Content content);

} // namespace downloadsformat
