#pragma once

#include "core/engine/scriptengine.h"
#include "platform/dispatch/clock.h"
#include "platform/files/filelocations.h"
#include "platform/net/urlsession.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

class SourceResolver;
class MusicSourceProtocol;

// The health centre's cards, one row per tested source, with every text a card shows.
class SourceHealthListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
public:
    enum Role {
        IdRole = Qt::UserRole + 1, NameRole, TypeRole, MessageRole, LatencyTextRole, SongCountTextRole,
        SearchOkRole, ResolveOkRole, DownloadOkRole, LyricOkRole, PlayableTextRole, PlayableEmptyRole,
        DownloadableTextRole, DownloadableEmptyRole, ScoreTextRole, HealthyRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Row;
    void setRows(QList<Row> rows);

    struct Row {
        QString id, name, type, message, latencyText, songCountText;
        bool searchOK = false, resolveOK = false, downloadOK = false, lyricOK = false;
        QString playableText, downloadableText;
        bool playableEmpty = true, downloadableEmpty = true;
        QString scoreText;
        bool healthy = false;
    };

private:
    QList<Row> m_rows;
};

// "音源健康检测": tests every built-in platform adapter and every source the loaded scripts
// declare, all at once: a search, the first song's address at each of the four qualities, a
// probe of each address, and its lyric; scored out of four. A run ends when every source has
// answered, at its deadline, or when cancelled; sources still waiting then keep what they had.
// Results live only in this object. Main thread: answers that arrive elsewhere are moved here
// before anything goes on, so every call into the script engine is made on the main thread.
class SourceHealthCenterViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged FINAL)
    Q_PROPERTY(SourceHealthListModel *items READ itemsModel CONSTANT FINAL)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged FINAL)
    Q_PROPERTY(QString lastCheckedText READ lastCheckedText NOTIFY lastCheckedAtChanged FINAL)
    Q_PROPERTY(QString checkButtonText READ checkButtonText NOTIFY isTestingChanged FINAL)
    // "spinner", "empty" or "list": what the content area shows.
    Q_PROPERTY(QString contentState READ contentState NOTIFY contentStateChanged FINAL)
public:
    struct SourceHealthItem {
        QString id;
        QString name;
        QString type;                   // "内置" or "JS"
        std::optional<int> latencyMs;
        int songCount = 0;
        bool searchOK = false;
        bool resolveOK = false;
        bool downloadOK = false;
        bool lyricOK = false;
        QStringList playableQualities;
        QStringList downloadableQualities;
        QString message;

        int score() const { return int(searchOK) + int(resolveOK) + int(downloadOK) + int(lyricOK); }
        bool healthy() const { return score() >= 3; }
    };

    struct NativeService {
        QString id;
        QString name;
        MusicSourceProtocol *service = nullptr;
    };

    struct Dependencies {
        QList<NativeService> natives;
        ScriptEngine *engine = nullptr;
        UrlSession *session = nullptr;
        Clock *clock = nullptr;
        FileLocations files;   // our own folders: the only file addresses a script may name
    };

    // Longest run: sources that have not answered by then are reported as they stand.
    static constexpr std::chrono::milliseconds kRunDeadline{60000};

    explicit SourceHealthCenterViewModel(QObject *parent = nullptr);   // QML: the app's parts
    explicit SourceHealthCenterViewModel(Dependencies dependencies, QObject *parent = nullptr);
    ~SourceHealthCenterViewModel() override;

    void setRunDeadline(std::chrono::milliseconds deadline) { m_runDeadline = deadline; }
    void setProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }

    bool isTesting() const { return m_isTesting; }
    const QList<SourceHealthItem> &items() const { return m_items; }
    const std::optional<QDateTime> &lastCheckedAt() const { return m_lastCheckedAt; }
    SourceHealthListModel *itemsModel() { return &m_model; }
    int itemCount() const { return int(m_items.size()); }
    QString lastCheckedText() const;
    QString checkButtonText() const;
    QString contentState() const;

    // Starts a run; does nothing while one runs.
    Q_INVOKABLE void runCheck();
    // Ends the running run now; sources still waiting keep what they had.
    Q_INVOKABLE void cancel();
    // The screen came on screen: a run starts when there are no results.
    Q_INVOKABLE void appeared();

    // The card texts of one item (exposed for tests).
    static SourceHealthListModel::Row rowFor(const SourceHealthItem &item);
    // Sorted by name in code-point order, ties by id.
    static void sortByName(QList<SourceHealthItem> &items);

    // Fills the results as a finished run would (grabs and screen tests).
    void setItemsForTesting(const QList<SourceHealthItem> &items, const QDateTime &checkedAt);

Q_SIGNALS:
    void isTestingChanged();
    void itemsChanged();
    void lastCheckedAtChanged();
    void contentStateChanged();

private:
    struct Run;
    struct SourceState;
    enum class Ending { Finished, TimedOut, Cancelled };

    void testNativeSource(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state,
                          MusicSourceProtocol *service);
    void testJSSource(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state);
    void searchAnswered(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state,
                        qint64 startedMs, const Result<QList<Song>> &result, MusicSourceProtocol *lyricService);
    void testQualitySupport(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state,
                            const QJsonObject &musicInfo, std::function<void()> done);
    void testLyric(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state,
                   const QJsonObject &musicInfo, const QString &songId, MusicSourceProtocol *lyricService,
                   std::function<void(bool)> done);
    void testLyricViaJS(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state,
                        const QJsonObject &musicInfo, std::function<void(bool)> done);
    void finishSource(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state);
    void finishRun(std::shared_ptr<Run> run, Ending ending);   // by value: it clears m_run
    bool isLive(const std::shared_ptr<Run> &run, const std::shared_ptr<SourceState> &state) const;
    // Wraps a completion so it runs on the main thread while this object lives.
    template <typename Arg>
    std::function<void(Arg)> onMain(std::function<void(Arg)> fn);
    void setContentState();

    Dependencies m_deps;
    SourceHealthListModel m_model;
    bool m_isTesting = false;
    QList<SourceHealthItem> m_items;
    std::optional<QDateTime> m_lastCheckedAt;
    std::shared_ptr<Run> m_run;
    std::chrono::milliseconds m_runDeadline = kRunDeadline;
    std::chrono::milliseconds m_probeTimeout{8000};
    SourceResolver *m_resolver;   // the address and header rules of the player
    QString m_contentState = QStringLiteral("empty");
};
