/*
 * Builds a private player with its store and clock, a fake network session, an appearance manager
 * and a seek cache, and installs them as the app-wide services that settings screens pick up.
 * Construction runs reset(), which can be called again between tests to rebuild the set and
 * install it anew. Tests then steer the outside world through the canned answers, the manual clock
 * and cache files written to disk, and read back what the screens did.
 */
#include "settingstesthooks.h"
#include "platform/defaults/settingkeys.h"

#include "../accessibleaction.h"

#include "core/library/updatechecker.h"

#include "appservices.h"
#include "core/player/seekcache.h"
#include "imageloader.h"
#include "playerappearancemanager.h"
#include "thememanager.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


SettingsTestHooks::SettingsTestHooks(QObject *parent) : QObject(parent)
{
    reset();
}

SettingsTestHooks::~SettingsTestHooks()
{
    AppServices::uninstall();
}

void SettingsTestHooks::reset()
{
    m_opened.clear();
    m_skipWrites = 0;
    // The cache and the appearance manager hold pointers into the old player's store, so they go
    // before the player is replaced below.
    m_cache.reset();
    m_appearance.reset();
    m_session = std::make_unique<FakeUrlSession>();
    m_player = std::make_unique<PlayerFixture>();
    m_player->build();
    // Connected after build(), so writes made while the player is set up do not count. The old
    // connection ended with the old store, so repeated resets do not count a write twice.
    connect(&m_player->settings, &SettingsStore::changed, this, [this](const QString &key) {
        if (key == settingkeys::kRemoteSkipInterval.name)
            ++m_skipWrites;
    });
    m_appearance = std::make_unique<PlayerAppearanceManager>(&m_player->settings);
    m_cache = std::make_unique<SeekCacheManager>(&m_player->settings, m_player->files);
    // The repository the canned release answers stand for.
    m_player->settings.setString(QString(settingkeys::kUpdateOwner.name), QStringLiteral("tavrin-player"));
    m_player->settings.setString(QString(settingkeys::kUpdateRepository.name), QStringLiteral("tavrin"));
    answerRelease(QStringLiteral("v1.0.0"), QString());
    // Comes last because it takes raw pointers to the objects just made; without it the services
    // would still name the ones replaced above.
    install();
}

void SettingsTestHooks::install()
{
    AppServices services;
    services.player = m_player->player.get();
    services.settings = &m_player->settings;
    services.clock = &m_player->clock;
    services.session = m_session.get();
    services.scripts = &m_player->scripts;
    services.appearance = m_appearance.get();
    services.playerSettings = m_player->player->playerSettings();
    // The theme manager and the image cache are shared by the whole process, so a reset does not
    // renew them.
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    services.importSession = m_session.get();
    services.seekCache = m_cache.get();
    services.openUrl = [this](const QUrl &url) { m_opened << url.toString(); };
    AppServices::install(services);
}

void SettingsTestHooks::writeCacheFile(const QString &name, int bytes)
{
    const QString dir = seekcache::folder(m_player->files);
    // Opening a file for writing does not create its folder.
    QDir().mkpath(dir);
    QFile file(dir + u'/' + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(bytes, 'x'));
}

int SettingsTestHooks::cacheFileCount() const
{
    return int(QDir(seekcache::folder(m_player->files)).entryList(QDir::Files).size());
}

void SettingsTestHooks::answerRelease(const QString &tag, const QString &downloadUrl)
{
    QJsonObject o{{"tag_name", tag}, {"published_at", "2026-03-09T10:00:00Z"},
                  {"body", "## 更新内容\n- 新增歌词高亮颜色\n- 修复播放列表在某些情况下无法保存的问题"}};
    if (!downloadUrl.isEmpty())
        o.insert(u"assets", QJsonArray{QJsonObject{{"name", "tavrin.tar.gz"}, {"browser_download_url", downloadUrl}}});
    // The body is serialised once and captured by value, so it outlives this call; any request
    // gets it, whatever its address.
    m_session->setHandler([body = QJsonDocument(o).toJson()](const UrlRequest &) {
        return FakeUrlSession::Canned{200, body};
    });
}

void SettingsTestHooks::answerFailure()
{
    m_session->setHandler([](const UrlRequest &) {
        return FakeUrlSession::Canned{404, QByteArrayLiteral(R"({"message":"Not Found"})")};
    });
}

bool SettingsTestHooks::advanceRetry()
{
    // With no timer waiting the clock stays put, so a test can poll until a retry is pending.
    if (m_player->clock.pendingCount() == 0)
        return false;
    m_player->clock.advance(std::chrono::milliseconds(2000));
    return true;
}

double SettingsTestHooks::skipInterval() const { return m_player->player->playerSettings()->remoteSkipInterval(); }
bool SettingsTestHooks::lockScreenLyrics() const { return m_player->player->playerSettings()->lockScreenLyricsEnabled(); }
// Goes round the view model, to the player's own settings, so a screen must follow the change by
// itself.
void SettingsTestHooks::setSkipIntervalElsewhere(double seconds) { m_player->player->playerSettings()->setRemoteSkipInterval(seconds); }

bool SettingsTestHooks::accessibleAction(QObject *item, const QString &action) const
{
    return runAccessibleAction(item, action);
}
