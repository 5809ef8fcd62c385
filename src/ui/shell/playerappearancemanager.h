/*
 * Holds the appearance settings as properties that QML binds to and C++ reads through the same
 * shared object. A getter returns the member without touching the store, while a setter updates
 * the member, signals and saves. Each enumeration is paired with a label list by position, and
 * that pairing carries a choice to the store and back. The tab flags depend on one another, since
 * one of them has to stay on.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class SettingsStore;
// A declaration is enough here, as the type is only named in a member function's parameter list.
// The source file needs the full definition.
template <typename T>
struct SettingKey;

// The looks of the player, mini players, lyrics, home tab and tab set. Which home a setting has:
// one that only screens read lives here; one that core reads (the player, lyrics, media keys)
// lives in PlayerSettings (core/player), so a new player-facing setting goes there. Every
// assignment is written to the settings store at once (also an unchanged value); stored values
// are read once at construction. Main thread.
class PlayerAppearanceManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(CoverShapeStyle coverShape READ coverShape WRITE setCoverShape NOTIFY coverShapeChanged FINAL)
    Q_PROPERTY(QColor lyricHighlightColor READ lyricHighlightColor WRITE setLyricHighlightColor NOTIFY lyricHighlightColorChanged FINAL)
    Q_PROPERTY(PlayerPresentationStyle playerPresentation READ playerPresentation WRITE setPlayerPresentation NOTIFY playerPresentationChanged FINAL)
    Q_PROPERTY(FloatingPlayerStyle floatingPlayerStyle READ floatingPlayerStyle WRITE setFloatingPlayerStyle NOTIFY floatingPlayerStyleChanged FINAL)
    Q_PROPERTY(double capsuleBottomOffset READ capsuleBottomOffset WRITE setCapsuleBottomOffset NOTIFY capsuleBottomOffsetChanged FINAL)
    Q_PROPERTY(CapsuleTimeDisplayStyle capsuleTimeDisplayStyle READ capsuleTimeDisplayStyle WRITE setCapsuleTimeDisplayStyle NOTIFY capsuleTimeDisplayStyleChanged FINAL)
    Q_PROPERTY(bool capsuleShowNextButton READ capsuleShowNextButton WRITE setCapsuleShowNextButton NOTIFY capsuleShowNextButtonChanged FINAL)
    Q_PROPERTY(LyricDisplayStyle lyricDisplayStyle READ lyricDisplayStyle WRITE setLyricDisplayStyle NOTIFY lyricDisplayStyleChanged FINAL)
    Q_PROPERTY(HomeLandingStyle homeLandingStyle READ homeLandingStyle WRITE setHomeLandingStyle NOTIFY homeLandingStyleChanged FINAL)
    Q_PROPERTY(bool showHomeTab READ showHomeTab WRITE setShowHomeTab NOTIFY showHomeTabChanged FINAL)
    Q_PROPERTY(bool showSearchTab READ showSearchTab WRITE setShowSearchTab NOTIFY showSearchTabChanged FINAL)
    Q_PROPERTY(bool showFavoritesTab READ showFavoritesTab WRITE setShowFavoritesTab NOTIFY showFavoritesTabChanged FINAL)
    Q_PROPERTY(bool showDownloadTab READ showDownloadTab WRITE setShowDownloadTab NOTIFY showDownloadTabChanged FINAL)
public:
    // A case's number is its index in coverShapeLabels(), so a new case goes at the same place in
    // both. The first case is also the fallback for an unknown stored label; the enumerations
    // below follow the same two rules.
    enum class CoverShapeStyle { Circle, RoundedSquare };
    Q_ENUM(CoverShapeStyle)
    enum class PlayerPresentationStyle { Sheet, FullScreen };
    Q_ENUM(PlayerPresentationStyle)
    enum class FloatingPlayerStyle { Bubble, Capsule };
    Q_ENUM(FloatingPlayerStyle)
    enum class CapsuleTimeDisplayStyle { Remaining, Elapsed, Both };
    // MiniPlayerViewModel also converts this by number to miniplayer::TimeStyle, so a reordering
    // has to be made there as well.
    Q_ENUM(CapsuleTimeDisplayStyle)
    enum class LyricDisplayStyle { Standard, Immersive, LeftAligned, FullPlain };
    Q_ENUM(LyricDisplayStyle)
    enum class HomeLandingStyle { Playlist, RankList };
    Q_ENUM(HomeLandingStyle)

    // Menu labels (also the stored values) of each enumeration, in menu order.
    Q_INVOKABLE static QStringList coverShapeLabels();
    Q_INVOKABLE static QStringList playerPresentationLabels();
    Q_INVOKABLE static QStringList floatingPlayerLabels();
    Q_INVOKABLE static QStringList capsuleTimeDisplayLabels();
    Q_INVOKABLE static QStringList lyricDisplayLabels();
    Q_INVOKABLE static QStringList homeLandingLabels();

    // The highlight colour in use until a valid one is stored or set.
    static const QColor &veltunePink();

    // Reads from settings at once and keeps the pointer for later writes, so it must not be null
    // and must outlive this object.
    explicit PlayerAppearanceManager(SettingsStore *settings, QObject *parent = nullptr);
    // C++ code that should see the same values as the screens has to use this object; a second
    // instance would not notice its changes.
    static PlayerAppearanceManager *shared();
    // The QML engine looks for a static function of this name and signature on a singleton type.
    // It is needed because the class has no default constructor.
    static PlayerAppearanceManager *create(QQmlEngine *, QJSEngine *);

    CoverShapeStyle coverShape() const { return m_coverShape; }
    // Can be an invalid colour if one was assigned.
    QColor lyricHighlightColor() const { return m_lyricHighlightColor; }
    PlayerPresentationStyle playerPresentation() const { return m_playerPresentation; }
    FloatingPlayerStyle floatingPlayerStyle() const { return m_floatingPlayerStyle; }
    double capsuleBottomOffset() const { return m_capsuleBottomOffset; }
    CapsuleTimeDisplayStyle capsuleTimeDisplayStyle() const { return m_capsuleTimeDisplayStyle; }
    bool capsuleShowNextButton() const { return m_capsuleShowNextButton; }
    LyricDisplayStyle lyricDisplayStyle() const { return m_lyricDisplayStyle; }
    HomeLandingStyle homeLandingStyle() const { return m_homeLandingStyle; }
    bool showHomeTab() const { return m_showHomeTab; }
    bool showSearchTab() const { return m_showSearchTab; }
    bool showFavoritesTab() const { return m_showFavoritesTab; }
    bool showDownloadTab() const { return m_showDownloadTab; }

    void setCoverShape(CoverShapeStyle v);
    void setLyricHighlightColor(const QColor &v);
    void setPlayerPresentation(PlayerPresentationStyle v);
    void setFloatingPlayerStyle(FloatingPlayerStyle v);
    // Takes the number as it is, with no limits applied.
    void setCapsuleBottomOffset(double v);
    void setCapsuleTimeDisplayStyle(CapsuleTimeDisplayStyle v);
    void setCapsuleShowNextButton(bool v);
    void setLyricDisplayStyle(LyricDisplayStyle v);
    void setHomeLandingStyle(HomeLandingStyle v);
    // Hiding Home while it is the only visible tab emits the signal twice, for false and then for
    // true, and leaves it visible.
    void setShowHomeTab(bool v);
    void setShowSearchTab(bool v);
    void setShowFavoritesTab(bool v);
    void setShowDownloadTab(bool v);

Q_SIGNALS:
    void coverShapeChanged();
    void lyricHighlightColorChanged();
    void playerPresentationChanged();
    void floatingPlayerStyleChanged();
    void capsuleBottomOffsetChanged();
    void capsuleTimeDisplayStyleChanged();
    void capsuleShowNextButtonChanged();
    void lyricDisplayStyleChanged();
    void homeLandingStyleChanged();
    // Can also be emitted by one of the other three tab setters, when hiding that tab would leave
    // none.
    void showHomeTabChanged();
    void showSearchTabChanged();
    void showFavoritesTabChanged();
    void showDownloadTabChanged();

private:
    void saveLyricHighlightColor();
    // Called after a flag has changed and once at the end of construction; does nothing while a
    // tab is visible.
    void ensureAtLeastOnePrimaryTabVisible();
    // field, key and signal must belong to the same setting. The reference matters: field is read
    // again after the visibility check and that value is stored.
    void setTabFlag(bool &field, bool value, SettingKey<bool> key, void (PlayerAppearanceManager::*signal)());

    // Not owned.
    SettingsStore *m_settings;
    // True just while ensureAtLeastOnePrimaryTabVisible() turns Home on.
    bool m_isAdjustingTabVisibility = false;
    // The constructor overwrites this and the other settings below with what it reads, so changing
    // an initialiser here does not change a default. The colour is the exception: it starts as
    // veltunePink() and is replaced only by a valid stored one.
    CoverShapeStyle m_coverShape = CoverShapeStyle::Circle;
    QColor m_lyricHighlightColor;
    PlayerPresentationStyle m_playerPresentation = PlayerPresentationStyle::Sheet;
    FloatingPlayerStyle m_floatingPlayerStyle = FloatingPlayerStyle::Bubble;
    double m_capsuleBottomOffset = 8.0;
    CapsuleTimeDisplayStyle m_capsuleTimeDisplayStyle = CapsuleTimeDisplayStyle::Remaining;
    bool m_capsuleShowNextButton = false;
    LyricDisplayStyle m_lyricDisplayStyle = LyricDisplayStyle::Standard;
    HomeLandingStyle m_homeLandingStyle = HomeLandingStyle::Playlist;
    // The four flags can be false together for a moment, while setTabFlag() emits its signal and
    // before the check repairs them.
    bool m_showHomeTab = true;
    bool m_showSearchTab = true;
    bool m_showFavoritesTab = true;
    bool m_showDownloadTab = true;
};
