#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class SettingsStore;
class SystemColorScheme;

// The user's theme ("selectedTheme": 跟随系统, 浅色模式 or 深色模式) and whether the window is dark
// now (forced by the theme, or following the desktop). Main thread.
class ThemeManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AppTheme selectedTheme READ selectedTheme WRITE setSelectedTheme NOTIFY selectedThemeChanged FINAL)
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged FINAL)
    Q_PROPERTY(QStringList themeLabels READ themeLabels CONSTANT FINAL)
public:
    enum class AppTheme { System, Light, Dark };
    Q_ENUM(AppTheme)

    static QString rawValue(AppTheme theme);
    static std::optional<AppTheme> fromRawValue(const QString &raw);
    static QList<AppTheme> allCases() { return {AppTheme::System, AppTheme::Light, AppTheme::Dark}; }

    ThemeManager(SettingsStore *settings, SystemColorScheme *system, QObject *parent = nullptr);
    static ThemeManager *shared();
    static ThemeManager *create(QQmlEngine *, QJSEngine *);

    AppTheme selectedTheme() const { return m_theme; }
    // Stores the label every time, also when unchanged.
    void setSelectedTheme(AppTheme theme);
    bool isDark() const;
    QStringList themeLabels() const;

Q_SIGNALS:
    void selectedThemeChanged();
    void darkChanged();

private:
    SettingsStore *m_settings;
    SystemColorScheme *m_system;
    AppTheme m_theme = AppTheme::System;
    bool m_lastDark = false;
    void updateDark();
};
