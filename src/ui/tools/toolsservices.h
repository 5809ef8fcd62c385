#pragma once

#include "sourcehealthcenterviewmodel.h"

#include <functional>

class LocalLibraryManager;

// Where the settings tools find the platform adapters and the local library. The one place that
// names the production objects, so tests give their own. Main thread.
namespace toolsservices {

// The five built-in adapters under test, in order: kw, kg, tx, wy, mg.
QList<SourceHealthCenterViewModel::NativeService> nativeServices();
// The app's local library (made on first use).
LocalLibraryManager *localLibrary();

using NativeLookup = std::function<QList<SourceHealthCenterViewModel::NativeService>()>;
// Makes the calls above use these until called again with null values.
void installForTesting(NativeLookup natives, LocalLibraryManager *library);

} // namespace toolsservices
