#include "historystorage.h"

#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHistory, "tavrin.core.library.history")

namespace historystorage {

std::optional<QByteArray> readBytes(const SettingsStore *settings, const QString &key)
{
    if (auto bytes = settings->data(key))
        return bytes;
    if (auto text = settings->string(key))
        return text->toUtf8();
    if (settings->contains(key))
        return QByteArray();   // a value of another kind: unreadable
    return std::nullopt;
}

void setAside(SettingsStore *settings, const Clock *clock, const QString &key, const QByteArray &bytes)
{
    const QDateTime now = (clock ? clock : Clock::system())->now();
    const QString aside = key + QStringLiteral(".unreadable-") + now.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    qCWarning(lcHistory) << "stored value" << key << "could not be read in full; kept as" << aside;
    settings->setData(aside, bytes);
}

bool sameText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace historystorage
