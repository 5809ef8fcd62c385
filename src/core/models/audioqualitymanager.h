#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SettingsStore;

// The quality ladder of script address requests, and the user's preferred level
// ("preferredAudioQuality", 320k when unset or unknown; construction writes nothing). Main thread.
class AudioQualityManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(Quality preferredQuality READ preferredQuality WRITE setPreferred NOTIFY preferredQualityChanged FINAL)
public:
    enum class Quality { k128, k320, flac, flac24 };
    Q_ENUM(Quality)

    static QString rawValue(Quality q);
    static QString displayName(Quality q);
    static std::optional<Quality> fromRawValue(const QString &raw);
    // The level itself, then every lower level, high to low; always ends with 128k.
    static QList<Quality> fallbackOrder(Quality q);
    // Lowest first.
    static const QList<Quality> &allCases();

    explicit AudioQualityManager(SettingsStore *settings, QObject *parent = nullptr);
    static AudioQualityManager *shared();

    Quality preferredQuality() const { return m_preferred; }
    QString preferredQualityRaw() const { return rawValue(m_preferred); }
    // Stores the raw value every time, also when unchanged; notifies only on a change.
    void setPreferred(Quality q);

Q_SIGNALS:
    void preferredQualityChanged();

private:
    SettingsStore *m_settings;
    Quality m_preferred = Quality::k320;
};
