/*
 * Turns file names, sizes, dates and search text into what the screen shows, and picks the icon
 * and texts for an empty list. content() makes the choice and emptyState() supplies its wording.
 */
#include "downloadsformat.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace downloadsformat {

QString displayName(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    QString name = slash >= 0 ? fileName.mid(slash + 1) : fileName;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place is no extension, so ".cache" stays whole; "a.b.mp3" becomes "a.b".
    if (dot > 0)
        name.truncate(dot);
    // Anchored at the end, so one tag at most goes: "Song (2) (3)" becomes "Song (2)". A year
    // counts as digits too: "Live (2019)" becomes "Live".
    static const QRegularExpression tag(QStringLiteral(R"(\s*\((\d+|(?=[A-Za-z_-]*\d)[A-Za-z0-9_-]{6,})\)$)"));
    name.remove(tag);
    return name.trimmed();
}

QString formatSize(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 KB");
    if (bytes < 1000 * 1000) {
        // Rounds to the nearest kilobyte, but never down to 0: 200 bytes give 1 KB and 1500 give 2
        // KB. From 999500 bytes on the result is 1000, shown as "1 MB".
        const qint64 kb = std::max<qint64>(1, (bytes + 500) / 1000);
        return kb >= 1000 ? QStringLiteral("1 MB") : QStringLiteral("%1 KB").arg(kb);
    }
    const double mb = double(bytes) / (1000.0 * 1000.0);
    return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
}

QString formatDate(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return date.toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

QString searchKeyword(const QString &searchText)
{
    return searchText.trimmed().toLower();
}

Content content(bool filesTab, bool listEmpty, const QString &searchText)
{
    if (!listEmpty)
        return Content::List;
    // Asked before the tab, so a search without results says so on both tabs.
    if (!searchText.trimmed().isEmpty())
        return Content::NoMatch;
    return filesTab ? Content::EmptyFolder : Content::NoDownloads;
}

EmptyState emptyState(Content content)
{
    switch (content) {
    case Content::NoDownloads:
        return {QStringLiteral("arrow.down.circle"), QStringLiteral("暂无下载"),
                QStringLiteral("在播放页面点击「更多」下载喜欢的歌曲")};
    case Content::NoMatch:
        return {QStringLiteral("magnifyingglass"), QStringLiteral("暂无匹配结果"), QStringLiteral("换个关键词试试")};
    case Content::EmptyFolder:
        return {QStringLiteral("folder"), QStringLiteral("暂无文件"), QStringLiteral("下载目录目前是空的")};
    case Content::List:
        break;
    }
    return {};
}

} // namespace downloadsformat
