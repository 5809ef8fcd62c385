/*
 * Opens a shared library by name and major version and copies the addresses of its functions into
 * the caller's slots, reporting failure as text.
 */
#include "lazylibrary.h"

#include <QLibrary>

namespace lazylibrary {

QString load(const char *name, int major, std::initializer_list<Symbol> symbols)
{
    auto *library = new QLibrary(QString::fromLatin1(name), major);
    if (!library->load()) {
        const QString error = QStringLiteral("lib%1.so.%2 could not be loaded: %3")
                                  .arg(QString::fromLatin1(name)).arg(major).arg(library->errorString());
        delete library;
        return error;
    }
    // Stops at the first missing symbol with earlier slots already filled, so a table is complete
    // only when the result is empty.
    for (const Symbol &symbol : symbols) {
        *symbol.slot = library->resolve(symbol.name);
        if (!*symbol.slot)
            return QStringLiteral("%1 has no %2").arg(library->fileName(), QString::fromLatin1(symbol.name));
    }
    return {};   // the library stays loaded for the process
}

} // namespace lazylibrary
