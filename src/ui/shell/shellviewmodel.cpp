#include "shellviewmodel.h"

#include "appservices.h"
#include "shellnavigation.h"
#include "songlink.h"

#include "core/library/downloadsstore.h"
#include "core/library/favoritesstore.h"
#include "core/models/songkey.h"
#include "core/player/playercontrol.h"
#include "core/player/playersettings.h"
#include "platform/dispatch/clock.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

ShellViewModel::ShellViewModel(QObject *parent) : ShellViewModel(AppServices::instance(), parent) {}

ShellViewModel::ShellViewModel(const AppServices &services, QObject *parent)
    : QObject(parent), m_player(services.player), m_playerSettings(services.playerSettings),
      m_clock(services.clock ? services.clock : Clock::system()),
      m_navigation(services.navigation ? services.navigation : new ShellNavigation(this)),
      m_hasCurrentTrack(m_player->hasCurrentTrack())
{
    connect(m_player, &PlayerControl::toastRequested, this, &ShellViewModel::showToast);
    if (services.favorites)
        connect(services.favorites, &FavoritesStore::toastRequested, this, [this](const QString &text) { showToast(text); });
    if (services.downloads)
        connect(services.downloads, &DownloadsStore::toastRequested, this, [this](const QString &text) { showToast(text); });
    connect(m_player, &PlayerControl::currentTrackChanged, this, [this] {
        const bool has = m_player->hasCurrentTrack();
        if (has != m_hasCurrentTrack) {
            m_hasCurrentTrack = has;
            Q_EMIT hasCurrentTrackChanged();
        }
    });
    connect(m_navigation, &ShellNavigation::showFullPlayerChanged, this, &ShellViewModel::showFullPlayerChanged);
    connect(m_navigation, &ShellNavigation::toastRequested, this, [this](const QString &text) { showToast(text); });
}

bool ShellViewModel::showFullPlayer() const { return m_navigation->showFullPlayer(); }

void ShellViewModel::setShowFullPlayer(bool show) { m_navigation->setShowFullPlayer(show); }

bool ShellViewModel::openLink(const QString &link)
{
    return openLink(m_player, link);
}

namespace {

// Direction overrides, isolates, invisible joiners and control characters: a name from outside
// must not reorder or hide the text around it.
bool isHiddenOrControl(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    return c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

QString ShellViewModel::cleanedToastText(const QString &text)
{
    // Looked at from a bounded piece only: a huge name costs no more than a short one.
    const QStringView piece = QStringView(text).left(kMaxToastChars * 2);
    QString out;
    out.reserve(piece.size());
    for (const char32_t c : piece.toUcs4()) {
        if (c == u'\n' || c == 0x2028 || c == 0x2029)
            out.append(u' ');
        else if (!isHiddenOrControl(c))
            out.append(QChar::fromUcs4(c));
    }
    if (out.size() > kMaxToastChars || piece.size() < text.size()) {
        out.truncate(kMaxToastChars);
        if (out.size() && out.back().isHighSurrogate())
            out.chop(1);
        out.append(u'…');
    }
    return out;
}

void ShellViewModel::showToast(const QString &raw, const QString &action)
{
    // Every message passes here, with whatever names it carries.
    const QString text = cleanedToastText(raw);
    // The latest message wins; each clears itself unless a newer one replaced it.
    const quint64 generation = ++m_toastGeneration;
    if (m_toastText != text || m_toastAction != action) {
        m_toastText = text;
        m_toastAction = action;
        Q_EMIT toastTextChanged();
    }
    m_clock->schedule(std::chrono::milliseconds(action.isEmpty() ? kToastMs : kActionToastMs),
                      [self = QPointer<ShellViewModel>(this), generation] {
        if (!self || self->m_toastGeneration != generation || self->m_toastText.isEmpty())
            return;
        self->m_toastText.clear();
        self->m_toastAction.clear();
        Q_EMIT self->toastTextChanged();
    });
}

void ShellViewModel::openPlayer()
{
    m_navigation->openFullPlayer();
}

void ShellViewModel::togglePlay()
{
    if (m_player->hasCurrentTrack())
        m_player->togglePlayPause();
}

void ShellViewModel::skip(int direction)
{
    if (!m_player->hasCurrentTrack() || direction == 0)
        return;
    // The interval the desktop's controls use too; 15 s unless the user chose another.
    const double interval = m_playerSettings ? m_playerSettings->remoteSkipInterval() : 15.0;
    double target = m_player->progress() + (direction < 0 ? -interval : interval);
    if (m_player->duration() > 0)
        target = std::min(target, m_player->duration());
    m_player->seek(std::max(0.0, target));
}

bool ShellViewModel::openLink(PlayerControl *player, const QString &link)
{
    QString refusal;
    const auto song = songlink::parse(link, &refusal);
    if (!song) {
        if (!refusal.isEmpty())
            player->showToast(refusal);
        return false;
    }
    // A link always starts its song: the song already current plays again from its start, it is
    // never paused by the link (a plain play of the same song would toggle).
    const SongKey key = SongKey::of(*song);
    if (player->hasCurrentTrack() && key.isValid() && player->currentSongKey() == key) {
        player->seek(0);
        if (!player->isPlaying())
            player->togglePlayPause();
        return true;
    }
    player->play(Track(*song));
    return true;
}
