/*
 * Wires the source manager, the appearance settings and the rank-list service to fakes that a test
 * controls. HomeFixture owns them all: it fills the settings store first, then builds the managers
 * on it, and the source manager reaches the adapters through lookup(). Once built, it forgets the
 * calls made on the way, so a test sees only what it causes itself. Tests reach a platform's
 * recorded calls and waiting requests through HomeAdapters::of().
 */
#pragma once

// The discover state over fake platform adapters that keep each request until the test answers
// it, the appearance settings and the rank-list service over a URL session that waits too.

#include "core/services/discovery/fakeadapter.h"
#include "core/services/discovery/ranklistservice.h"
#include "core/services/discovery/sourcemanager.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "playerappearancemanager.h"

#include <memory>

struct HomeAdapters {
    // Each adapter gets its source code and pairs of label and value. The same label has different
    // values by platform: 最热 is hot for kw, 6 for kg and 5_hot for tx.
    FakeAdapter kuwo{QStringLiteral("kw"), {{QStringLiteral("最热"), QStringLiteral("hot")}, {QStringLiteral("最新"), QStringLiteral("new")}}};
    FakeAdapter kugou{QStringLiteral("kg"), {{QStringLiteral("推荐"), QStringLiteral("5")}, {QStringLiteral("最热"), QStringLiteral("6")},
                                             {QStringLiteral("最新"), QStringLiteral("7")}}};
    FakeAdapter qq{QStringLiteral("tx"), {{QStringLiteral("推荐"), QStringLiteral("5")}, {QStringLiteral("最热"), QStringLiteral("5_hot")},
                                          {QStringLiteral("最新"), QStringLiteral("2")}}};
    FakeAdapter netease{QStringLiteral("wy"), {{QStringLiteral("最热"), QStringLiteral("hot")}, {QStringLiteral("最新"), QStringLiteral("new")}}};
    FakeAdapter migu{QStringLiteral("mg"), {{QStringLiteral("推荐"), QStringLiteral("recommend")}}};

    FakeAdapter &of(MusicSource s)
    {
        switch (s) {
        case MusicSource::kuwo: return kuwo;
        case MusicSource::kugou: return kugou;
        case MusicSource::qq: return qq;
        case MusicSource::netease: return netease;
        case MusicSource::migu: return migu;
        }
        // Reached only by a value outside the five cases above.
        return kuwo;
    }
    AdapterLookup lookup()
    {
        // The lambda keeps this, so the object must stay alive and in place for as long as the
        // lookup is used. A copy's lookup must be asked for anew.
        return [this](MusicSource s) -> MusicSourceProtocol * { return &of(s); };
    }
    void clearCalls()
    {
        // Clears just the recorded calls; requests that still wait for an answer are left alone.
        for (MusicSource s : musicsource::allCases())
            of(s).calls.clear();
    }
};

struct HomeFixture {
    explicit HomeFixture(const QString &storedSource = {},
                         PlayerAppearanceManager::HomeLandingStyle landing = PlayerAppearanceManager::HomeLandingStyle::Playlist)
    {
        // Stored before the SourceManager is made, so the value is already there when it starts.
        // An empty string writes nothing, as if no source had been chosen yet.
        if (!storedSource.isEmpty())
            settings.setString(settingkeys::kSelectedMusicSource.name, storedSource);
        sources = std::make_unique<SourceManager>(&settings, adapters.lookup());
        appearance = std::make_unique<PlayerAppearanceManager>(&settings);
        appearance->setHomeLandingStyle(landing);
        // From here requests stay open until a test calls respondTo().
        session.setAutoRespond(false);
        adapters.clearCalls();
    }

    static Playlist playlist(const QString &id, const QString &title, MusicSource source = MusicSource::kuwo)
    {
        Playlist p;
        p.sourceId = id;
        p.title = title;
        p.source = source;
        return p;
    }

    // The order matters: the managers point into settings and adapters, and rankLists points to
    // session, so each must be declared after what it uses and is then destroyed before it.
    MemorySettingsStore settings;
    HomeAdapters adapters;
    std::unique_ptr<SourceManager> sources;
    std::unique_ptr<PlayerAppearanceManager> appearance;
    FakeUrlSession session;
    RankListService rankLists{&session, {}};
};
