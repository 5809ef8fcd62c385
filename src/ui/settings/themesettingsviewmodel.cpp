/*
 * Serves the appearance page with label lists, the capsule's texts, the lyric translation switch
 * and the picked colour. Values are read from the two settings objects on each call and nothing is
 * cached here, so the constructor's signal connections are what make bindings read again. The
 * appearance manager is needed throughout; the player settings may be null.
 */
#include "themesettingsviewmodel.h"

#include "appservices.h"
#include "playerappearancemanager.h"
#include "settingslogic.h"

#include "core/player/playersettings.h"

ThemeSettingsViewModel::ThemeSettingsViewModel(QObject *parent)
    : ThemeSettingsViewModel(AppServices::instance().appearance, AppServices::instance().playerSettings, parent)
{
}

ThemeSettingsViewModel::ThemeSettingsViewModel(PlayerAppearanceManager *appearance, PlayerSettings *playerSettings,
                                               QObject *parent)
    : QObject(parent), m_appearance(appearance), m_playerSettings(playerSettings)
{
    if (m_playerSettings) {
        connect(m_playerSettings, &PlayerSettings::autoTranslateLyricsChanged, this,
                &ThemeSettingsViewModel::autoTranslateLyricsChanged);
    }
    // Signals on each style change, also one between two styles that are both not the capsule; the
    // binding then just reads false again.
    connect(m_appearance, &PlayerAppearanceManager::floatingPlayerStyleChanged, this,
            &ThemeSettingsViewModel::capsuleRowsShownChanged);
    connect(m_appearance, &PlayerAppearanceManager::capsuleBottomOffsetChanged, this,
            &ThemeSettingsViewModel::capsuleOffsetTextChanged);
}

QStringList ThemeSettingsViewModel::coverShapeLabels() const { return PlayerAppearanceManager::coverShapeLabels(); }
QStringList ThemeSettingsViewModel::playerPresentationLabels() const { return PlayerAppearanceManager::playerPresentationLabels(); }
QStringList ThemeSettingsViewModel::floatingPlayerLabels() const { return PlayerAppearanceManager::floatingPlayerLabels(); }
QStringList ThemeSettingsViewModel::capsuleTimeDisplayLabels() const { return PlayerAppearanceManager::capsuleTimeDisplayLabels(); }
QStringList ThemeSettingsViewModel::homeLandingLabels() const { return PlayerAppearanceManager::homeLandingLabels(); }
QStringList ThemeSettingsViewModel::lyricDisplayLabels() const { return PlayerAppearanceManager::lyricDisplayLabels(); }

bool ThemeSettingsViewModel::capsuleRowsShown() const
{
    return m_appearance->floatingPlayerStyle() == PlayerAppearanceManager::FloatingPlayerStyle::Capsule;
}

QString ThemeSettingsViewModel::capsuleOffsetText() const
{
    return settingslogic::offsetText(m_appearance->capsuleBottomOffset());
}

bool ThemeSettingsViewModel::autoTranslateLyrics() const
{
    // Without player settings the switch reads as on, and setAutoTranslateLyrics() has no effect.
    return m_playerSettings ? m_playerSettings->autoTranslateLyrics() : true;
}

void ThemeSettingsViewModel::setAutoTranslateLyrics(bool on)
{
    if (m_playerSettings)
        m_playerSettings->setAutoTranslateLyrics(on);
}

void ThemeSettingsViewModel::pickHighlightColor(const QColor &color)
{
    if (!color.isValid())
        return;
    // setAlphaF keeps the colour's model, so toRgb comes first to turn an HSV pick into RGB. A
    // half-transparent red comes out as full red.
    QColor opaque = color.toRgb();
    opaque.setAlphaF(1.0);
    m_appearance->setLyricHighlightColor(opaque);
}
