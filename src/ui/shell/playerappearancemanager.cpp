/*
 * Loads the appearance settings from the store once, then keeps members, observers and store in
 * step. A setter changes the member, emits the signal and then writes the store, so observers
 * already read the new value. Enumerated settings pass through assignChoice() and are stored as
 * their labels, the tab flags pass through setTabFlag(), and the highlight colour is stored as a
 * JSON array. The tab setters and the constructor also run a check that turns Home on when no tab
 * is left visible.
 */
#include "playerappearancemanager.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>

namespace {

using Choice = SettingKey<QStringView>;

// A stored label picks the case with that label; anything else is the first case.
template <typename E>
E readChoice(SettingsStore *settings, Choice key, const QStringList &labels)
{
    // The position of the label is the enumeration value, so both lists must run in the same
    // order. A stored "全屏" is found at index 1 and gives FullScreen.
    const qsizetype index = labels.indexOf(settingkeys::read(*settings, key));
    return E(index < 0 ? 0 : index);
}

template <typename E>
void writeChoice(SettingsStore *settings, Choice key, const QStringList &labels, E value)
{
    // value() returns an empty string for a number outside the list, where at() would assert.
    settingkeys::write(*settings, key, labels.value(int(value)));
}

// Every menu choice: store, tell observers, write its label.
template <typename E>
void assignChoice(PlayerAppearanceManager *manager, E &field, E value, void (PlayerAppearanceManager::*changed)(),
                  SettingsStore *settings, Choice key, const QStringList &labels)
{
    // No test for an equal value is made, so the signal reports an assignment and not necessarily
    // a change.
    field = value;
    Q_EMIT(manager->*changed)();
    writeChoice(settings, key, labels, value);
}

} // namespace

// These texts are what the store holds, as well as what the menu shows. Rewording one makes a
// value stored under the old text unknown, and it then reads as the first case.
QStringList PlayerAppearanceManager::coverShapeLabels() { return {QStringLiteral("圆形"), QStringLiteral("方形")}; }
QStringList PlayerAppearanceManager::playerPresentationLabels() { return {QStringLiteral("Sheet"), QStringLiteral("全屏")}; }
QStringList PlayerAppearanceManager::floatingPlayerLabels() { return {QStringLiteral("圆形"), QStringLiteral("胶囊")}; }
QStringList PlayerAppearanceManager::capsuleTimeDisplayLabels()
{
    return {QStringLiteral("剩余时间"), QStringLiteral("播放时间"), QStringLiteral("播放+总时长")};
}
QStringList PlayerAppearanceManager::lyricDisplayLabels()
{
    return {QStringLiteral("标准"), QStringLiteral("沉浸"), QStringLiteral("左侧贴边"), QStringLiteral("全量无模糊")};
}
QStringList PlayerAppearanceManager::homeLandingLabels() { return {QStringLiteral("歌单广场"), QStringLiteral("排行榜")}; }

const QColor &PlayerAppearanceManager::veltunePink()
{
    // Built on the first call and kept, so the returned reference stays valid for callers such as
    // the constructor.
    static const QColor pink(235, 77, 75);
    return pink;
}

// Members are filled directly and not through the setters, which would write each value straight
// back to the store.
PlayerAppearanceManager::PlayerAppearanceManager(SettingsStore *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_lyricHighlightColor(veltunePink())
{
    m_coverShape = readChoice<CoverShapeStyle>(settings, settingkeys::kCoverShape, coverShapeLabels());
    m_playerPresentation = readChoice<PlayerPresentationStyle>(settings, settingkeys::kPlayerPresentation, playerPresentationLabels());
    m_floatingPlayerStyle = readChoice<FloatingPlayerStyle>(settings, settingkeys::kFloatingPlayer, floatingPlayerLabels());
    m_capsuleBottomOffset = settingkeys::read(*settings, settingkeys::kCapsuleBottomOffset);
    m_capsuleTimeDisplayStyle = readChoice<CapsuleTimeDisplayStyle>(settings, settingkeys::kCapsuleTimeDisplay, capsuleTimeDisplayLabels());
    m_capsuleShowNextButton = settingkeys::read(*settings, settingkeys::kCapsuleShowNextButton);
    m_lyricDisplayStyle = readChoice<LyricDisplayStyle>(settings, settingkeys::kLyricDisplay, lyricDisplayLabels());
    m_homeLandingStyle = readChoice<HomeLandingStyle>(settings, settingkeys::kHomeLanding, homeLandingLabels());
    m_showHomeTab = settingkeys::read(*settings, settingkeys::kShowHomeTab);
    m_showSearchTab = settingkeys::read(*settings, settingkeys::kShowSearchTab);
    m_showFavoritesTab = settingkeys::read(*settings, settingkeys::kShowFavoritesTab);
    m_showDownloadTab = settingkeys::read(*settings, settingkeys::kShowDownloadTab);

    // A stored colour is accepted only as a JSON array of exactly four numbers: red, green, blue
    // and alpha as fractions of 1. Otherwise the pink set above stays.
    if (auto data = settingkeys::stored(*settings, settingkeys::kLyricHighlight)) {
        const QJsonDocument doc = QJsonDocument::fromJson(*data);
        // Unparsable data or a JSON object gives an empty array here, so the loop has nothing to
        // visit and the isArray() test decides.
        const QJsonArray a = doc.array();
        bool allNumbers = doc.isArray() && a.size() == 4;
        for (const QJsonValue &v : a)
            allNumbers = allNumbers && v.isDouble();
        if (allNumbers) {
            QColor c;
            c.setRgbF(float(a.at(0).toDouble()), float(a.at(1).toDouble()), float(a.at(2).toDouble()),
                      float(a.at(3).toDouble()));
            m_lyricHighlightColor = c;
        }
    }

    // Has to follow the reading of the four flags. If they were stored as all false, Home is
    // turned on and that is written back.
    ensureAtLeastOnePrimaryTabVisible();
}

PlayerAppearanceManager *PlayerAppearanceManager::shared()
{
    // Created on the first call, without a parent, and kept for the rest of the process.
    static PlayerAppearanceManager *manager = new PlayerAppearanceManager(SettingsStore::shared());
    return manager;
}

PlayerAppearanceManager *PlayerAppearanceManager::create(QQmlEngine *, QJSEngine *)
{
    PlayerAppearanceManager *m = shared();
    // Without this the QML engine could take ownership and delete an object that C++ callers of
    // shared() still use.
    QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
    return m;
}

void PlayerAppearanceManager::setCoverShape(CoverShapeStyle v)
{
    assignChoice(this, m_coverShape, v, &PlayerAppearanceManager::coverShapeChanged, m_settings, settingkeys::kCoverShape, coverShapeLabels());
}

void PlayerAppearanceManager::setLyricHighlightColor(const QColor &v)
{
    // An invalid colour is kept and announced too, but saveLyricHighlightColor() does not store
    // it.
    m_lyricHighlightColor = v;
    Q_EMIT lyricHighlightColorChanged();
    saveLyricHighlightColor();
}

void PlayerAppearanceManager::setPlayerPresentation(PlayerPresentationStyle v)
{
    assignChoice(this, m_playerPresentation, v, &PlayerAppearanceManager::playerPresentationChanged, m_settings, settingkeys::kPlayerPresentation, playerPresentationLabels());
}

void PlayerAppearanceManager::setFloatingPlayerStyle(FloatingPlayerStyle v)
{
    assignChoice(this, m_floatingPlayerStyle, v, &PlayerAppearanceManager::floatingPlayerStyleChanged, m_settings, settingkeys::kFloatingPlayer, floatingPlayerLabels());
}

void PlayerAppearanceManager::setCapsuleBottomOffset(double v)
{
    m_capsuleBottomOffset = v;
    Q_EMIT capsuleBottomOffsetChanged();
    settingkeys::write(*m_settings, settingkeys::kCapsuleBottomOffset, v);
}

void PlayerAppearanceManager::setCapsuleTimeDisplayStyle(CapsuleTimeDisplayStyle v)
{
    // MiniPlayerViewModel listens to this signal to refresh its time text, so the text changes
    // form even while playback is paused.
    assignChoice(this, m_capsuleTimeDisplayStyle, v, &PlayerAppearanceManager::capsuleTimeDisplayStyleChanged, m_settings, settingkeys::kCapsuleTimeDisplay, capsuleTimeDisplayLabels());
}

void PlayerAppearanceManager::setCapsuleShowNextButton(bool v)
{
    m_capsuleShowNextButton = v;
    Q_EMIT capsuleShowNextButtonChanged();
    settingkeys::write(*m_settings, settingkeys::kCapsuleShowNextButton, v);
}

void PlayerAppearanceManager::setLyricDisplayStyle(LyricDisplayStyle v)
{
    assignChoice(this, m_lyricDisplayStyle, v, &PlayerAppearanceManager::lyricDisplayStyleChanged, m_settings, settingkeys::kLyricDisplay, lyricDisplayLabels());
}

void PlayerAppearanceManager::setHomeLandingStyle(HomeLandingStyle v)
{
    assignChoice(this, m_homeLandingStyle, v, &PlayerAppearanceManager::homeLandingStyleChanged, m_settings, settingkeys::kHomeLanding, homeLandingLabels());
}

void PlayerAppearanceManager::setTabFlag(bool &field, bool value, SettingKey<bool> key,
                                         void (PlayerAppearanceManager::*signal)())
{
    // The flag changes before the visibility check, which has to see the new state. Hiding Search
    // as the last visible tab first turns Home on and stores that, then stores false for Search.
    field = value;
    Q_EMIT(this->*signal)();
    ensureAtLeastOnePrimaryTabVisible();
    // Writes field and not value, because the check may have changed it. When Home is the last
    // visible tab and is hidden, value is false but field is true again by now; writing value
    // would store a hidden Home.
    settingkeys::write(*m_settings, key, field);
}

void PlayerAppearanceManager::setShowHomeTab(bool v) { setTabFlag(m_showHomeTab, v, settingkeys::kShowHomeTab, &PlayerAppearanceManager::showHomeTabChanged); }
void PlayerAppearanceManager::setShowSearchTab(bool v) { setTabFlag(m_showSearchTab, v, settingkeys::kShowSearchTab, &PlayerAppearanceManager::showSearchTabChanged); }
void PlayerAppearanceManager::setShowFavoritesTab(bool v) { setTabFlag(m_showFavoritesTab, v, settingkeys::kShowFavoritesTab, &PlayerAppearanceManager::showFavoritesTabChanged); }
void PlayerAppearanceManager::setShowDownloadTab(bool v) { setTabFlag(m_showDownloadTab, v, settingkeys::kShowDownloadTab, &PlayerAppearanceManager::showDownloadTabChanged); }

void PlayerAppearanceManager::saveLyricHighlightColor()
{
    // The last valid colour stays in the store and returns at the next start.
    if (!m_lyricHighlightColor.isValid())
        return;
    // Brings a colour given in another form, such as HSV, to RGB, which is how the constructor
    // reads the four numbers back. The default pink gives about 0.92, 0.30, 0.29 and 1.
    const QColor c = m_lyricHighlightColor.toRgb();
    const QJsonArray a{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
    settingkeys::write(*m_settings, settingkeys::kLyricHighlight, QJsonDocument(a).toJson(QJsonDocument::Compact));
}

void PlayerAppearanceManager::ensureAtLeastOnePrimaryTabVisible()
{
    // setShowHomeTab() below leads back here through setTabFlag(); the flag ends that inner call
    // at once.
    if (m_isAdjustingTabVisibility)
        return;
    if (m_showHomeTab || m_showSearchTab || m_showFavoritesTab || m_showDownloadTab)
        return;
    m_isAdjustingTabVisibility = true;
    setShowHomeTab(true);
    m_isAdjustingTabVisibility = false;
}
