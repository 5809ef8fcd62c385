/*
 * Maps the quality levels to their stored texts and display names, and keeps the preferred level
 * in step with the settings. The order of allCases is the ladder itself: fallbackOrder walks it
 * downwards, and fromRawValue searches it.
 */
#include "audioqualitymanager.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

QString AudioQualityManager::rawValue(Quality q)
{
    switch (q) {
    case Quality::k128: return QStringLiteral("128k");
    case Quality::k320: return QStringLiteral("320k");
    case Quality::flac: return QStringLiteral("flac");
    case Quality::flac24: return QStringLiteral("flac24bit");
    }
    return {};
}

QString AudioQualityManager::displayName(Quality q)
{
    switch (q) {
    case Quality::k128: return QStringLiteral("标准 128k");
    case Quality::k320: return QStringLiteral("高音质 320k");
    case Quality::flac: return QStringLiteral("无损 FLAC");
    case Quality::flac24: return QStringLiteral("Hi-Res FLAC 24bit");
    }
    return {};
}

// Compares exactly, so "FLAC" or an empty text gives no level.
std::optional<AudioQualityManager::Quality> AudioQualityManager::fromRawValue(const QString &raw)
{
    for (Quality q : allCases()) {
        if (rawValue(q) == raw)
            return q;
    }
    return std::nullopt;
}

QList<AudioQualityManager::Quality> AudioQualityManager::fallbackOrder(Quality q)
{
    QList<Quality> order;
    const auto &all = allCases();
    // Starts at the level's own index and counts down: flac is at 2, giving flac, 320k, 128k. A
    // value outside the list has index -1 and yields an empty list.
    for (qsizetype i = all.indexOf(q); i >= 0; --i)
        order.append(all.at(i));
    return order;
}

const QList<AudioQualityManager::Quality> &AudioQualityManager::allCases()
{
    static const QList<Quality> cases{Quality::k128, Quality::k320, Quality::flac, Quality::flac24};
    return cases;
}

AudioQualityManager::AudioQualityManager(SettingsStore *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    m_preferred = fromRawValue(settingkeys::read(*m_settings, settingkeys::kPreferredAudioQuality)).value_or(Quality::k320);
}

AudioQualityManager *AudioQualityManager::shared()
{
    // Created on first use and kept for the whole run, with no parent to delete it.
    static AudioQualityManager *manager = new AudioQualityManager(SettingsStore::shared());
    return manager;
}

void AudioQualityManager::setPreferred(Quality q)
{
    // The comparison must precede the assignment. The signal comes last, so listeners find both
    // the member and the setting updated.
    const bool changed = q != m_preferred;
    m_preferred = q;
    settingkeys::write(*m_settings, settingkeys::kPreferredAudioQuality, rawValue(q));
    if (changed)
        Q_EMIT preferredQualityChanged();
}
