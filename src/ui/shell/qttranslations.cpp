#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qttranslations {

bool install(QCoreApplication *app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The interface is Chinese: a system locale without a Chinese variant still gets Chinese
    // dialogs, so one window never mixes two languages.
    QLocale locale = QLocale::system();
    if (locale.language() != QLocale::Chinese)
        locale = QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    bool any = false;
    // "qt" loads the catalogues of every Qt module (qtbase, qtdeclarative, ...).
    for (const char *catalogue : {"qt", "qtbase", "qtdeclarative"}) {
        auto *translator = new QTranslator(app);
        if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            app->installTranslator(translator);
            any = true;
        } else {
            delete translator;
        }
    }
    return any;
}

} // namespace qttranslations
