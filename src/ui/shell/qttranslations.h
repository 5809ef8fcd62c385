#pragma once

class QCoreApplication;

// Qt's own texts (file dialogs, standard buttons, context menus of text fields) in the app's
// language: the system's locale when Qt has a translation for it, else Simplified Chinese, the
// language of the whole interface.
namespace qttranslations {
// Installs the translators on app; returns false when no translation could be loaded.
bool install(QCoreApplication *app);
} // namespace qttranslations
