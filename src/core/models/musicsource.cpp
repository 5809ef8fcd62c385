#include "musicsource.h"

namespace musicsource {

QString rawValue(MusicSource source)
{
    switch (source) {
    case MusicSource::kuwo: return QStringLiteral("kw");
    case MusicSource::kugou: return QStringLiteral("kg");
    case MusicSource::qq: return QStringLiteral("tx");
    case MusicSource::netease: return QStringLiteral("wy");
    case MusicSource::migu: return QStringLiteral("mg");
    }
    return {};
}

QString displayName(MusicSource source)
{
    switch (source) {
    case MusicSource::kuwo: return QStringLiteral("小蜗音乐");
    case MusicSource::kugou: return QStringLiteral("小枸音乐");
    case MusicSource::qq: return QStringLiteral("小秋音乐");
    case MusicSource::netease: return QStringLiteral("小芸音乐");
    case MusicSource::migu: return QStringLiteral("小蜜音乐");
    }
    return {};
}

std::optional<MusicSource> fromRawValue(const QString &raw)
{
    for (MusicSource s : allCases()) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

const QList<MusicSource> &allCases()
{
    static const QList<MusicSource> cases{MusicSource::kuwo, MusicSource::kugou, MusicSource::qq,
                                          MusicSource::netease, MusicSource::migu};
    return cases;
}

} // namespace musicsource
