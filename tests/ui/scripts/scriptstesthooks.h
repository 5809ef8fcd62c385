#pragma once

#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingsstore.h"
#include "recordingscriptengine.h"
#include "sourcemanagerviewmodel.h"

#include <QObject>

// Builds script library view models on fakes for the screen tests and the grabs.
class ScriptsTestHooks : public QObject {
    Q_OBJECT
public:
    // Answers https://example.com/s.js with a script named "网络源".
    explicit ScriptsTestHooks(QObject *parent = nullptr);

    ~ScriptsTestHooks() override;

    // A fresh store holding entries written "name|version|markers" and then "+" (enabled) or
    // "-", with auto-switch off; the next screen's view model reads it.
    Q_INVOKABLE void prepare(const QStringList &stored = {});
    Q_INVOKABLE int loadCount() const { return int(m_engine.loads.size()); }
    Q_INVOKABLE QString lastLoad() const { return m_engine.loadedNames().value(m_engine.loads.size() - 1); }
    // The ids stored as allowed to reach this machine and the local network.
    Q_INVOKABLE QStringList storedLocalAccess() const
    {
        return m_settings->stringList(QStringLiteral("scriptLocalNetworkAccess")).value_or(QStringList());
    }
    Q_INVOKABLE bool storedAutoSwitch() const { return m_settings->boolean(QStringLiteral("kAutoSwitchSource"), false); }

private:
    RecordingScriptEngine m_engine;
    FakeUrlSession m_session;
    std::unique_ptr<MemorySettingsStore> m_settings;
};
