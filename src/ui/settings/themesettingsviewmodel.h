#pragma once

#include "playerappearancemanager.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class PlayerSettings;

// "主题设置": every appearance setting. The controls bind to the manager itself (which stores each
// change at once and keeps one primary tab shown); this adds the texts and the colour picker's
// hand-over. Main thread.
class ThemeSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlayerAppearanceManager *appearance READ appearance CONSTANT FINAL)
    Q_PROPERTY(QStringList coverShapeLabels READ coverShapeLabels CONSTANT FINAL)
    Q_PROPERTY(QStringList playerPresentationLabels READ playerPresentationLabels CONSTANT FINAL)
    Q_PROPERTY(QStringList floatingPlayerLabels READ floatingPlayerLabels CONSTANT FINAL)
    Q_PROPERTY(QStringList capsuleTimeDisplayLabels READ capsuleTimeDisplayLabels CONSTANT FINAL)
    Q_PROPERTY(QStringList homeLandingLabels READ homeLandingLabels CONSTANT FINAL)
    Q_PROPERTY(QStringList lyricDisplayLabels READ lyricDisplayLabels CONSTANT FINAL)
    // The capsule's three rows show only while the mini player is the capsule.
    Q_PROPERTY(bool capsuleRowsShown READ capsuleRowsShown NOTIFY capsuleRowsShownChanged FINAL)
    Q_PROPERTY(QString capsuleOffsetText READ capsuleOffsetText NOTIFY capsuleOffsetTextChanged FINAL)
    // The player's own switch (PlayerSettings), shown among the lyric looks.
    Q_PROPERTY(bool autoTranslateLyrics READ autoTranslateLyrics WRITE setAutoTranslateLyrics NOTIFY autoTranslateLyricsChanged FINAL)
public:
    static constexpr double kMinimumOffset = -100;
    static constexpr double kMaximumOffset = 100;

    explicit ThemeSettingsViewModel(QObject *parent = nullptr);   // QML: the app's settings
    explicit ThemeSettingsViewModel(PlayerAppearanceManager *appearance, PlayerSettings *playerSettings = nullptr,
                                    QObject *parent = nullptr);

    PlayerAppearanceManager *appearance() const { return m_appearance; }
    QStringList coverShapeLabels() const;
    QStringList playerPresentationLabels() const;
    QStringList floatingPlayerLabels() const;
    QStringList capsuleTimeDisplayLabels() const;
    QStringList homeLandingLabels() const;
    QStringList lyricDisplayLabels() const;
    bool capsuleRowsShown() const;
    QString capsuleOffsetText() const;
    bool autoTranslateLyrics() const;
    void setAutoTranslateLyrics(bool on);

    // The colour the picker reports; it offers no opacity, so the colour is made opaque.
    Q_INVOKABLE void pickHighlightColor(const QColor &color);

Q_SIGNALS:
    void capsuleRowsShownChanged();
    void capsuleOffsetTextChanged();
    void autoTranslateLyricsChanged();

private:
    PlayerAppearanceManager *m_appearance;
    PlayerSettings *m_playerSettings;
};
