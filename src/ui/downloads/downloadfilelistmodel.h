#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QString>
#include <QUrl>

// The rows of the downloads screen's files list (its songs are a SongListModel). The view model
// computes every row and hands the whole list over; the model only tells the view what changed.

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
