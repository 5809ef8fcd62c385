#pragma once

// Shared libraries loaded at their first use instead of linked, so a start does not load and
// relocate them before main(): each caller keeps a table of the functions it uses, resolved by
// name once, and the library stays loaded for the process.

#include <QString>

#include <initializer_list>

namespace lazylibrary {

struct Symbol {
    const char *name;
    QFunctionPointer *slot;
};

// A table's slot for the function called name.
template <typename F>
Symbol symbol(F &slot, const char *name)
{
    static_assert(sizeof(F) == sizeof(QFunctionPointer));
    return Symbol{name, reinterpret_cast<QFunctionPointer *>(&slot)};
}

// Loads lib<name>.so.<major> (kept loaded) and resolves each symbol into its slot. Returns what
// is missing, or an empty text.
QString load(const char *name, int major, std::initializer_list<Symbol> symbols);

} // namespace lazylibrary
