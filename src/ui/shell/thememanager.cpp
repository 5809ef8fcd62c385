/*
 * Keeps the chosen theme, saves it in the settings and works out whether the app is dark. A new
 * choice and a change of the system's scheme both end in updateDark(), which compares with the
 * last known result, so darkChanged is emitted only when the outcome really differs.
 */
#include "thememanager.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/desktop/systemcolorscheme.h"

#include <QQmlEngine>

// These texts are both the labels shown and the values saved: after altering one, a choice saved
// under the old text reads as System.
QString ThemeManager::rawValue(AppTheme theme)
{
    switch (theme) {
    case AppTheme::System: return QStringLiteral("跟随系统");
    case AppTheme::Light: return QStringLiteral("浅色模式");
    case AppTheme::Dark: return QStringLiteral("深色模式");
    }
    return {};
}

std::optional<ThemeManager::AppTheme> ThemeManager::fromRawValue(const QString &raw)
{
    for (AppTheme t : allCases()) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

ThemeManager::ThemeManager(SettingsStore *settings, SystemColorScheme *system, QObject *parent)
    : QObject(parent), m_settings(settings), m_system(system)
{
    m_theme = fromRawValue(settingkeys::read(*m_settings, settingkeys::kSelectedTheme)).value_or(AppTheme::System);
    // Gives updateDark() its starting point without a signal.
    m_lastDark = isDark();
    if (m_system)
        connect(m_system, &SystemColorScheme::darkChanged, this, &ThemeManager::updateDark);
}

ThemeManager *ThemeManager::shared()
{
    static ThemeManager *manager = new ThemeManager(SettingsStore::shared(), SystemColorScheme::shared());
    return manager;
}

ThemeManager *ThemeManager::create(QQmlEngine *, QJSEngine *)
{
    ThemeManager *m = shared();
    // Keeps the QML engine from deleting the instance that C++ code shares.
    QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
    return m;
}

void ThemeManager::setSelectedTheme(AppTheme theme)
{
    m_theme = theme;
    settingkeys::write(*m_settings, settingkeys::kSelectedTheme, rawValue(theme));
    Q_EMIT selectedThemeChanged();
    // Going from Dark to System on a dark desktop changes the selection but emits no darkChanged.
    updateDark();
}

bool ThemeManager::isDark() const
{
    switch (m_theme) {
    case AppTheme::Light: return false;
    case AppTheme::Dark: return true;
    case AppTheme::System: return m_system && m_system->isDark();
    }
    return false;
}

QStringList ThemeManager::themeLabels() const
{
    QStringList labels;
    for (AppTheme t : allCases())
        labels << rawValue(t);
    return labels;
}

void ThemeManager::updateDark()
{
    const bool dark = isDark();
    if (dark == m_lastDark)
        return;
    m_lastDark = dark;
    Q_EMIT darkChanged();
}
