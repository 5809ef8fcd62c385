#pragma once

#include <QUrl>

#include <functional>

class SeekCacheManager;

// Where the settings screens find the seek cache and how they hand addresses to the desktop.
// The one place that names the production objects, so tests give their own. Main thread.
namespace settingsservices {

SeekCacheManager *seekCache();

// Asks the desktop to open url outside the app, without waiting for the outcome. Refuses (and
// returns false for) every address that is not https; see settingslogic::isOpenableAddress.
bool openExternally(const QUrl &url);

using Opener = std::function<void(const QUrl &)>;
// Makes the calls above use these until called again with null values.
void installForTesting(SeekCacheManager *cache, Opener opener);

} // namespace settingsservices
