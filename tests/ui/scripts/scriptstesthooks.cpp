/*
 * Puts one recording engine, one fake session and a fresh store into AppServices, where screens
 * created later find them.
 */
#include "scriptstesthooks.h"

#include "appservices.h"

ScriptsTestHooks::ScriptsTestHooks(QObject *parent) : QObject(parent)
{
    prepare();
    m_session.route(QStringLiteral("https://example.com/s.js"),
                    {200, fixtureScript(QStringLiteral("网络源"), QStringLiteral("v2.1"), QStringLiteral("tx: kw:")).toUtf8()});
}

ScriptsTestHooks::~ScriptsTestHooks()
{
    AppServices::uninstall();
}

void ScriptsTestHooks::prepare(const QStringList &stored)
{
    // The old store dies here, so screens built on it must be gone before prepare() is called
    // again.
    m_settings = std::make_unique<MemorySettingsStore>();
    m_engine.loads.clear();
    QList<ImportedScriptInfo> list;
    for (const QString &item : stored) {
        // "X|2.0|kw:+" loses its flag and splits into X, 2.0 and kw:.
        const QString name = item.chopped(1);
        const QStringList parts = name.split(u'|');   // "name|version|markers"
        // The markers set only the count; the stored text keeps the default version and marker.
        list.append(ImportedScriptInfo{QStringLiteral("ID-") + parts.value(0), parts.value(0),
                                       parts.value(1, QStringLiteral("1.0")),
                                       scriptimport::extractScriptInfo(parts.value(2, QStringLiteral("kw:"))).sourceCount,
                                       fixtureScript(parts.value(0)), item.endsWith(u'+')});
    }
    // With no entries the key stays absent.
    if (!list.isEmpty())
        m_settings->setData(QStringLiteral("importedScriptInfo"), ImportedScriptInfo::encodeList(list));
    AppServices services;
    services.scripts = &m_engine;
    services.settings = m_settings.get();
    services.importSession = &m_session;
    AppServices::install(services);
}
