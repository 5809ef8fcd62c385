/*
 * Creates the process-wide settings store on first use and keeps it until the process exits.
 */
#include "platform/defaults/sqlitesettingsstore.h"
#include "platform/files/filelocations.h"

SettingsStore *SettingsStore::shared()
{
    static SqliteSettingsStore *store =
        new SqliteSettingsStore(FileLocations::standard().dataDir + QStringLiteral("/settings.sqlite3"));
    return store;
}
