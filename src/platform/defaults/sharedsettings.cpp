#include "settingsstore.h"

// Placeholder until the SQLite backend lands: keeps settings for this run only.
SettingsStore *SettingsStore::shared()
{
    static MemorySettingsStore *store = new MemorySettingsStore;
    return store;
}
