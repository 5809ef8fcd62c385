/*
 * Holds one table with a row for each platform and answers every lookup from it. Names, raw values
 * and the two case lists are all derived from the rows, so a change to the table reaches them
 * without further edits. The table and lists are built on first use and stay unchanged afterwards.
 */
#include "musicsource.h"

namespace musicsource {

const QList<PlatformRow> &rows()
{
    // The order of rows is the order of allCases and rankListCases, and within a row the order of
    // share patterns decides which is tried first. The query patterns demand "?" or "&" before the
    // name, so "?uid=7&id=42" yields 42 and not the 7 of uid.
    static const QList<PlatformRow> table{
        {MusicSource::kuwo,
         QStringLiteral("kw"),
         QStringLiteral("小蜗音乐"),
         {QStringLiteral("kw"), QStringLiteral("kuwo"), QStringLiteral("酷我")},
         QStringLiteral("kuwo.cn"),
         {QStringLiteral(R"(playlist_detail/(\d+))"), QStringLiteral(R"(playlist/(\d+))"),
          QStringLiteral(R"((?:\?|&)playlistid=(\d+))")},
         {},
         true},
        {MusicSource::kugou,
         QStringLiteral("kg"),
         QStringLiteral("小枸音乐"),
         {QStringLiteral("kg"), QStringLiteral("kugou"), QStringLiteral("酷狗")},
         QStringLiteral("kugou.com"),
         {QStringLiteral(R"(special/single/(\d+))"), QStringLiteral(R"(/(\d+)\.html)"),
          QStringLiteral(R"((?:\?|&)specialid=(\d+))")},
         {QStringLiteral("t1.kugou.com")},
         true},
        {MusicSource::qq,
         QStringLiteral("tx"),
         QStringLiteral("小秋音乐"),
         {QStringLiteral("tx"), QStringLiteral("qq"), QStringLiteral("qqmusic"), QStringLiteral("qq音乐")},
         QStringLiteral("y.qq.com"),
         {QStringLiteral(R"(/playlist/(\d+))"), QStringLiteral(R"((?:\?|&)id=(\d+))")},
         {QStringLiteral("c6.y.qq.com")},
         true},
        {MusicSource::netease,
         QStringLiteral("wy"),
         QStringLiteral("小芸音乐"),
         {QStringLiteral("wy"), QStringLiteral("netease"), QStringLiteral("wangyi"), QStringLiteral("163"),
          QStringLiteral("网易"), QStringLiteral("网易云")},
         QStringLiteral("music.163.com"),
         {QStringLiteral(R"((?:\?|&)id=(\d+))"), QStringLiteral(R"(/playlist/(\d+))")},
         {QStringLiteral("music.163.com")},
         true},
        {MusicSource::migu,
         QStringLiteral("mg"),
         QStringLiteral("小蜜音乐"),
         {QStringLiteral("mg"), QStringLiteral("migu"), QStringLiteral("咪咕")},
         QStringLiteral("migu.cn"),
         {QStringLiteral(R"((?:\?|&)playlistid=(\d+))"), QStringLiteral(R"((?:\?|&)id=(\d+))")},
         {QStringLiteral("c.migu.cn")},
         true},
    };
    return table;
}

const PlatformRow &row(MusicSource source)
{
    for (const PlatformRow &r : rows()) {
        if (r.source == source)
            return r;
    }
    // A value without a row: tst_musicsource fails on it; screens see an empty platform.
    static const PlatformRow missing{source, {}, {}, {}, {}, {}, {}, false};
    return missing;
}

// The pointer leads into the static table, so it stays valid for the whole run and the caller must
// not delete it.
const PlatformRow *rowOf(const QString &code)
{
    for (const PlatformRow &r : rows()) {
        if (r.code == code)
            return &r;
    }
    return nullptr;
}

QString rawValue(MusicSource source)
{
    return row(source).code;
}

QString displayName(MusicSource source)
{
    return row(source).displayName;
}

// Looks only at the code, not at the aliases: "kw" gives kuwo, while "KW" and "kuwo" give nothing.
std::optional<MusicSource> fromRawValue(const QString &raw)
{
    if (const PlatformRow *r = rowOf(raw))
        return r->source;
    return std::nullopt;
}

const QList<MusicSource> &allCases()
{
    // The lambda runs once, on the first call; later calls return the same list by reference.
    static const QList<MusicSource> cases = [] {
        QList<MusicSource> list;
        for (const PlatformRow &r : rows())
            list.append(r.source);
        return list;
    }();
    return cases;
}

const QList<MusicSource> &rankListCases()
{
    static const QList<MusicSource> cases = [] {
        QList<MusicSource> list;
        for (const PlatformRow &r : rows()) {
            // The filter keeps the table's order. All five rows set the flag at present, so the
            // result equals allCases; a row that leaves it false drops out here alone.
            if (r.hasRankLists)
                list.append(r.source);
        }
        return list;
    }();
    return cases;
}

} // namespace musicsource
