#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QString>
#include <QUrl>

// Rows of the downloads screen's two lists. The view model computes every row and hands the
// whole list over; a model only tells the view what changed.

struct DownloadSongRow {
    QString songId;
    QString localPath;   // the row's identity
    QString name;
    QString artist;
    QString coverUrl;    // empty: the gradient placeholder
    QString sizeText;
    bool hasLyrics = false;
    bool isCurrent = false;
    bool isPlaying = false;
    bool isSelected = false;
    friend bool operator==(const DownloadSongRow &, const DownloadSongRow &) = default;
};

struct DownloadFileRow {
    QString fileId;      // the file name; the row's identity
    QString displayName;
    QString sizeText;
    QString dateText;
    QUrl url;
    bool isAudio = false;
    bool isLyrics = false;
    bool isProtected = false;   // the download index itself: never offered for deletion
    bool isSelected = false;
    friend bool operator==(const DownloadFileRow &, const DownloadFileRow &) = default;
};

class DownloadSongListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
public:
    enum Role {
        SongIdRole = Qt::UserRole + 1, LocalPathRole, NameRole, ArtistRole, CoverUrlRole, SizeTextRole,
        HasLyricsRole, IsCurrentRole, IsPlayingRole, IsSelectedRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DownloadSongRow> &rows() const { return m_rows; }
    void setRows(QList<DownloadSongRow> rows);

private:
    QList<DownloadSongRow> m_rows;
};

class DownloadFileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
public:
    enum Role {
        FileIdRole = Qt::UserRole + 1, DisplayNameRole, SizeTextRole, DateTextRole, IsAudioRole, IsLyricsRole,
        IsProtectedRole, IsSelectedRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DownloadFileRow> &rows() const { return m_rows; }
    void setRows(QList<DownloadFileRow> rows);

private:
    QList<DownloadFileRow> m_rows;
};
