#pragma once

#include "lyriclistmodel.h"
#include "appservices.h"
#include "songlistmodel.h"
#include "sleeptimerviewmodel.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class DelayedWork;
class PlayerAppearanceManager;

// The full player screen: what it shows of the current track, the seek drag, the title block's
// quality menu and badges, the close drag and the one sheet shown over the screen.
// Main thread.
class PlayerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // --- Track ---
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged FINAL)
    Q_PROPERTY(QString trackId READ trackId NOTIFY trackChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY trackChanged FINAL)
    Q_PROPERTY(QString artist READ artist NOTIFY trackChanged FINAL)
    Q_PROPERTY(QUrl coverUrl READ coverUrl NOTIFY trackChanged FINAL)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged FINAL)
    Q_PROPERTY(bool isFavorited READ isFavorited NOTIFY isFavoritedChanged FINAL)
    Q_PROPERTY(QString playModeIcon READ playModeIcon NOTIFY playModeChanged FINAL)
    Q_PROPERTY(QString playModeName READ playModeName NOTIFY playModeChanged FINAL)
    // --- Title block ---
    Q_PROPERTY(QString qualityBadge READ qualityBadge NOTIFY qualityChanged FINAL)
    Q_PROPERTY(QColor qualityColor READ qualityColor NOTIFY qualityChanged FINAL)
    // [{label, playing, preferred}] in quality order.
    Q_PROPERTY(QVariantList qualityRows READ qualityRows NOTIFY qualityChanged FINAL)
    Q_PROPERTY(QString scriptName READ scriptName NOTIFY scriptNameChanged FINAL)
    // Whether the script library screen can be opened from the script capsule.
    Q_PROPERTY(bool scriptLibraryAvailable READ scriptLibraryAvailable CONSTANT FINAL)
    Q_PROPERTY(QString rateLabel READ rateLabel NOTIFY rateChanged FINAL)
    // --- Progress ---
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString totalText READ totalText NOTIFY progressChanged FINAL)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY progressChanged FINAL)
    // Seconds, for screen readers: where the bar stands and its end.
    Q_PROPERTY(double shownSeconds READ shownTime NOTIFY progressChanged FINAL)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY progressChanged FINAL)
    // --- Screen ---
    Q_PROPERTY(Sheet activeSheet READ activeSheet NOTIFY activeSheetChanged FINAL)
    Q_PROPERTY(QString shareText READ shareText NOTIFY activeSheetChanged FINAL)
    // The player's queue in order, its current song marked.
    Q_PROPERTY(SongListModel *queue READ queue CONSTANT FINAL)
    Q_PROPERTY(QString queueHeading READ queueHeading NOTIFY queueHeadingChanged FINAL)
    Q_PROPERTY(LyricListModel *lyrics READ lyrics CONSTANT FINAL)
    Q_PROPERTY(SleepTimerViewModel *sleepTimer READ sleepTimer CONSTANT FINAL)
public:
    enum class Sheet { None, Share, Playlist, MoreActions, SleepTimer, SourceManager };
    Q_ENUM(Sheet)

    static constexpr int kChainDelayMs = 50;
    static constexpr int kDragClearDelayMs = 100;

    explicit PlayerViewModel(QObject *parent = nullptr);
    PlayerViewModel(const AppServices &services, PlayerAppearanceManager *appearance,
                    QObject *parent = nullptr);
    ~PlayerViewModel() override;

    bool hasTrack() const;
    QString trackId() const;
    QString title() const;
    QString artist() const;
    QUrl coverUrl() const;
    bool isPlaying() const;
    bool isFavorited() const { return m_isFavorited; }
    QString playModeIcon() const;
    QString playModeName() const;

    QString qualityBadge() const;
    QColor qualityColor() const;
    QVariantList qualityRows() const;
    QString scriptName() const;
    bool scriptLibraryAvailable() const { return true; }
    QString rateLabel() const;

    double shownTime() const;
    double fraction() const;
    QString elapsedText() const;
    QString totalText() const;
    bool isDragging() const { return m_isDragging; }

    Sheet activeSheet() const { return m_activeSheet; }
    QString shareText() const { return m_shareText; }
    SongListModel *queue() const { return m_queue; }
    QString queueHeading() const;
    LyricListModel *lyrics() const { return m_lyrics; }
    SleepTimerViewModel *sleepTimer() const { return m_sleepTimer; }

    // --- Transport and utility row ---
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void cyclePlayMode();
    Q_INVOKABLE void cycleRate();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void download();
    Q_INVOKABLE void chooseQuality(int row);

    // --- Seek bar: touch positions on a bar this wide; the player seeks once, on release ---
    Q_INVOKABLE void dragSeek(double x, double width);
    Q_INVOKABLE void releaseSeek(double x, double width);
    // The press was taken away (another gesture won): the bar follows the player again, no seek.
    Q_INVOKABLE void cancelSeek();
    // A step of the bar by keyboard or screen reader: seconds forward (negative: back).
    Q_INVOKABLE void seekBy(double seconds);
    double durationSeconds() const;

    // --- Screen ---
    // A drag of the screen ended dy below its start; closes the screen past the threshold.
    Q_INVOKABLE bool finishCloseDrag(double dy);
    Q_INVOKABLE void close();
    Q_INVOKABLE void openSheet(Sheet sheet);
    Q_INVOKABLE void closeSheet();
    // Plays the queue's row and points the queue at it.
    Q_INVOKABLE void playQueueRow(int row);
    // Closes the shown sheet and shows the next one a moment later, unless the screen closed
    // or another sheet opened in between.
    Q_INVOKABLE void presentAfterDismiss(Sheet sheet);
    // The more-actions sheet's share: the text of this moment, then the share dialog.
    Q_INVOKABLE void share();
    // Messages of the share dialog and other screen parts.
    Q_INVOKABLE void showToast(const QString &text);

    // --- Layout rules from the window's size ---
    Q_INVOKABLE static bool isLandscape(double width, double height);
    Q_INVOKABLE static double coverSide(double width, double height, bool landscape, bool roundedSquare);
    Q_INVOKABLE static double coverCornerRadius(double side);
    Q_INVOKABLE static double progressWidth(double width, double height, bool landscape);
    // The picture of an "image://remote/…" source in a drawn variant: "blur", "circle" or
    // "rounded" (with the corner radius as a fraction of the side).
    Q_INVOKABLE static QUrl coverVariant(const QUrl &source, const QString &variant, double radiusFraction = 0);

Q_SIGNALS:
    void trackChanged();
    void queueHeadingChanged();
    void isPlayingChanged();
    void isFavoritedChanged();
    void playModeChanged();
    void qualityChanged();
    void scriptNameChanged();
    void rateChanged();
    void progressChanged();
    void activeSheetChanged();

private:
    void setActiveSheet(Sheet sheet);
    void refreshFavorite();
    void reloadQueue();

    AppServices m_services;
    PlayerAppearanceManager *m_appearance;
    SongListModel *m_queue;
    LyricListModel *m_lyrics;
    SleepTimerViewModel *m_sleepTimer;
    std::unique_ptr<DelayedWork> m_chain;
    std::unique_ptr<DelayedWork> m_dragClear;
    Sheet m_activeSheet = Sheet::None;
    QString m_shareText;
    bool m_isDragging = false;
    double m_dragValue = 0;
    bool m_isFavorited = false;
};
