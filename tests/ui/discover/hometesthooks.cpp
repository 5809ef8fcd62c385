/*
 * Lets QML tests of the home screen choose a platform and landing style, then answer its requests
 * by hand. Each reset() builds a new HomeFixture and install() publishes its parts through
 * AppServices. The answer functions serve the newest waiting request, of the current platform's
 * adapter for playlists and tags and of the fake URL session for boards, and do nothing when there
 * is none. A screen must therefore have sent its request before a test answers it.
 */
#include "hometesthooks.h"

#include "appservices.h"
#include "imageloader.h"
#include "thememanager.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>

// Both the board replies and cacheCover() use this address, so a board's cover is found in the
// cache once cacheCover() has run.
const QString HomeTestHooks::kCover = QStringLiteral("https://img.example.org/square.jpg");

namespace {

// Only the exact text rankList selects the rank lists; everything else, an empty or misspelt name
// included, means Playlist.
PlayerAppearanceManager::HomeLandingStyle landingFrom(const QString &text)
{
    return text == u"rankList" ? PlayerAppearanceManager::HomeLandingStyle::RankList
                                  : PlayerAppearanceManager::HomeLandingStyle::Playlist;
}

} // namespace

HomeTestHooks::HomeTestHooks(QObject *parent) : QObject(parent)
{
    reset(QStringLiteral("kw"), QStringLiteral("playlist"));
}

HomeTestHooks::~HomeTestHooks()
{
    // Runs before m_fixture is destroyed, so AppServices does not keep pointers into it.
    AppServices::uninstall();
}

// Hands out plain pointers into m_fixture, so it must run again each time the fixture is replaced.
// Theme and images are shared objects and keep their state across resets.
void HomeTestHooks::install()
{
    AppServices services;
    services.sources = m_fixture->sources.get();
    services.appearance = m_fixture->appearance.get();
    services.rankLists = &m_fixture->rankLists;
    services.settings = &m_fixture->settings;
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    AppServices::install(services);
}

void HomeTestHooks::installInto(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine owns the provider from here on and deletes it.
    engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
}

void HomeTestHooks::reset(const QString &platform, const QString &landing)
{
    // The new fixture is complete before the assignment destroys the old one. Until install() has
    // run, AppServices still points into the old one.
    m_fixture = std::make_unique<HomeFixture>(platform, landingFrom(landing));
    install();
}

void HomeTestHooks::setLanding(const QString &landing)
{
    m_fixture->appearance->setHomeLandingStyle(landingFrom(landing));
}

QStringList HomeTestHooks::calls() const
{
    // Shows one platform's calls only: after a switch of source, the list is that of the other
    // adapter.
    return m_fixture->adapters.of(m_fixture->sources->currentSourceType()).calls;
}

QString HomeTestHooks::currentSource() const
{
    return musicsource::rawValue(m_fixture->sources->currentSourceType());
}

void HomeTestHooks::answerSquare(int count, const QString &coverUrl)
{
    FakeAdapter &adapter = m_fixture->adapters.of(m_fixture->sources->currentSourceType());
    if (adapter.playlists.isEmpty())
        return;
    static const QStringList titles{
        QStringLiteral("深夜 emo 时刻：一个人听的歌，名字很长很长很长很长很长很长很长很长很长"),
        QStringLiteral("华语经典老歌｜那些年我们一起听过的歌"),
        QStringLiteral("Lo-fi Beats to Study / Relax"),
        QStringLiteral("健身房燃脂 🏋️ 节奏"),
        QStringLiteral("周末咖啡馆"),
        QStringLiteral("古风 · 诗词里的中国"),
    };
    // The entries differ on purpose. Number 0 has total 0, number 1 has a very long author, and
    // number 2, like each third one after it, has no cover. Totals then grow by 30, so number 2
    // has 60.
    QList<Playlist> page;
    for (int i = 0; i < count; ++i) {
        // Titles repeat after six, but the ids pl0, pl1 and so on are unique within one answer.
        // They start at pl0 again on the next call.
        Playlist p = HomeFixture::playlist(QStringLiteral("pl%1").arg(i), titles.at(i % titles.size()),
                                           m_fixture->sources->currentSourceType());
        p.author = i == 1 ? QStringLiteral("一位名字非常非常非常非常非常非常非常长的歌单作者") : QStringLiteral("小蜗编辑部");
        p.coverURL = i % 3 == 2 ? QString() : coverUrl;
        p.total = i == 0 ? 0 : 30 * i;
        p.playCount = i % 2 ? QStringLiteral("1.2万") : QStringLiteral("3456");
        page.append(p);
    }
    // Only the newest request gets the page; earlier ones are not answered here.
    adapter.playlists.last()(page);
}

void HomeTestHooks::answerTags()
{
    FakeAdapter &adapter = m_fixture->adapters.of(m_fixture->sources->currentSourceType());
    if (adapter.tags.isEmpty())
        return;
    // Covers the special cases: one tag with its optional last value set, one whose id is a word
    // instead of a number, and a category with no tags.
    adapter.tags.last()(QList<TagCategory>{
        TagCategory(QStringLiteral("语种"), {Tag{QStringLiteral("1"), QStringLiteral("华语"), QStringLiteral("10000")},
                                             Tag{QStringLiteral("2"), QStringLiteral("欧美"), std::nullopt},
                                             Tag{QStringLiteral("3"), QStringLiteral("日语"), std::nullopt},
                                             Tag{QStringLiteral("4"), QStringLiteral("韩语"), std::nullopt},
                                             Tag{QStringLiteral("5"), QStringLiteral("粤语"), std::nullopt}}),
        TagCategory(QStringLiteral("风格"), {Tag{QStringLiteral("6"), QStringLiteral("流行"), std::nullopt},
                                             Tag{QStringLiteral("7"), QStringLiteral("摇滚"), std::nullopt},
                                             Tag{QStringLiteral("new"), QStringLiteral("最新上架"), std::nullopt}}),
        TagCategory(QStringLiteral("空的分类"), {})});
}

QString HomeTestHooks::lastBoardHost() const
{
    const auto &requests = m_fixture->session.requests();
    // An empty string means that no request has been sent yet.
    return requests.isEmpty() ? QString() : requests.last().request.url.host();
}

void HomeTestHooks::answerBoards(int count)
{
    auto &session = m_fixture->session;
    if (session.requests().isEmpty())
        return;
    static const QStringList names{QStringLiteral("飙升榜"), QStringLiteral("新歌榜"), QStringLiteral("热歌榜"),
                                   QStringLiteral("抖音热歌榜：最近大家都在听的那些魔性旋律"), QStringLiteral("经典怀旧榜")};
    QStringList items;
    for (int i = 0; i < count; ++i) {
        // The last arg() call fills both remaining places at once, so a percent sign in a name
        // would not be taken for a place. Names go into the JSON unescaped and must not contain
        // quotes or backslashes. Board 0 gets id 16 and the cover, board 1 gets 17 and an empty
        // pic.
        items.append(QStringLiteral(R"({"sourceid":"%1","name":"%2","pic":"%3"})")
                         .arg(i + 16)
                         .arg(names.at(i % names.size()), i % 2 ? QString() : kCover));
    }
    FakeUrlSession::Canned canned;
    // A count of 0 gives an empty child array, which is still a well-formed reply.
    canned.body = QStringLiteral(R"({"child":[%1]})").arg(items.join(u',')).toUtf8();
    session.respondTo(session.requests().last().id, canned);
}

void HomeTestHooks::failBoards()
{
    auto &session = m_fixture->session;
    if (session.requests().isEmpty())
        return;
    FakeUrlSession::Canned canned;
    // The reply arrives normally and is valid JSON, but child is a number where answerBoards()
    // sends an array. This tests how the content is read, not a network error.
    canned.body = R"({"child":12})";
    session.respondTo(session.requests().last().id, canned);
}

void HomeTestHooks::cacheCover()
{
    // A new QImage has undefined pixels; the gradient below is opaque and fills the whole square,
    // so none of them remain.
    QImage image(300, 300, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 300, 300);
    gradient.setColorAt(0, QColor(235, 77, 75));
    gradient.setColorAt(1, QColor(90, 60, 200));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(150, 150), 50, 50);
    // Ends painting before the cache gets the image, so that no painter is still active on it.
    painter.end();
    // The whole picture serves every size the rows draw it at, so nothing is fetched.
    ImageCache::shared()->insert(ImageLoader::keyFor(QUrl(kCover)), image);
}
