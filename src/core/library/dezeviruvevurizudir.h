#pragma once

#include "core/library/favoriterecords.h"
#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// Reader and writer of LX Music playlist files (".lxmc"): one playlist as a JSON document,
// written gzip-compressed, read compressed or plain. Stateless; runs on the caller's thread.
//
// Errors: "VoraduImport" -10/-11 (decompression), -12 (file too large), -20 to -24 (the JSON
// document), -25 (a whole backup rather than one playlist), -26 (more songs than kMaxSongs);
// "VoraduExport" -30/-31
// (compression). Descriptions are meant for the user.
class DezeviRuvevuRizudir {
public:
    // A number or a text, written back in the kind it was read.
    struct IntOrString {
        std::variant<qint64, QString> value;
        QString stringValue() const;
        friend bool operator==(const IntOrString &, const IntOrString &) = default;
    };

    struct VoraduSongMeta {
        std::optional<IntOrString> songId;
        std::optional<QString> albumName;
        std::optional<QString> picUrl;
        std::optional<IntOrString> albumId;
        std::optional<QString> strMediaMid;
        std::optional<IntOrString> id;
        std::optional<QString> hash;
        friend bool operator==(const VoraduSongMeta &, const VoraduSongMeta &) = default;
    };

    struct VoraduSong {
        std::optional<QString> id;
        QString name;
        QString singer;
        QString source;
        std::optional<QString> interval;
        std::optional<VoraduSongMeta> meta;
        friend bool operator==(const VoraduSong &, const VoraduSong &) = default;
    };

    struct VoraduPlaylistData {
        QString id;
        QString name;
        QList<VoraduSong> list;
        friend bool operator==(const VoraduPlaylistData &, const VoraduPlaylistData &) = default;
    };

    struct VoraduPlaylistPayload {
        QString type;
        VoraduPlaylistData data;
        friend bool operator==(const VoraduPlaylistPayload &, const VoraduPlaylistPayload &) = default;
    };

    // Largest playlist document read (after decompression) or accepted as input.
    static constexpr qsizetype kMaxDocumentBytes = 64 * 1024 * 1024;
    // Most songs one file may bring (error -26 past it); real lists run to tens of thousands.
    static constexpr qsizetype kMaxSongs = 100000;
    // Song entries read so far by either reader, in this process: tests see where a read stopped.
    static qint64 songsRead();
    static void countSongRead();

    // A new playlist "voradu_<document id>_<Unix seconds of now>" with the file's name and songs.
    static Result<FavoritePlaylist> parseVoraduPlaylist(const QByteArray &data, const QDateTime &now);
    // The gzip-compressed document of a playlist.
    static Result<QByteArray> createVoraduFile(const FavoritePlaylist &playlist);

    // The document layer alone, for tests and tools. Decoding takes the quick reader's payload
    // when it has one, and the strict reader's answer otherwise.
    static Result<VoraduPlaylistPayload> decodePayload(const QByteArray &json);
    // Straight from the text, for well-formed documents only: nothing for any document it does
    // not fully understand (syntax errors, wrong types, repeated members, unusual escapes or
    // numbers), so the strict reader can word the error or read it.
    // tooManySongs (optional) is set when it stopped at the song cap.
    static std::optional<VoraduPlaylistPayload> readPayloadQuickly(const QByteArray &json, bool *tooManySongs = nullptr);
    // The same, handing each song to take as soon as it is read (the payload's list stays
    // empty): a caller converts songs while they are fresh instead of holding the whole list.
    // Songs taken before the reader gives up are of a document it did not accept.
    using SongSink = std::function<void(VoraduSong &&)>;
    static std::optional<VoraduPlaylistPayload> readPayloadQuickly(const QByteArray &json, const SongSink *take,
                                                                   bool *tooManySongs);
    // Room to reserve for the songs of a document of this many bytes.
    static qsizetype songCountGuess(qsizetype documentBytes) { return qMin<qsizetype>(documentBytes / 250 + 16, 50000); }
    // Through Qt's JSON tree, with an error naming the key path for every fault.
    static Result<VoraduPlaylistPayload> decodePayloadStrictly(const QByteArray &json);
    static QByteArray encodePayload(const VoraduPlaylistPayload &payload);

    static FavoritedSong convertToFavoritedSong(const VoraduSong &song, const QDateTime &now);
    static VoraduSong convertFromFavoritedSong(const FavoritedSong &song);
    // The last "_"-separated piece when it is at least 16 hexadecimal digits.
    static std::optional<QString> extractKugouHash(const std::optional<QString> &lxSongId);

    static bool isGzip(const QByteArray &data);
    static Result<QByteArray> decompressGzip(const QByteArray &data);
    static Result<QByteArray> compressGzip(const QByteArray &data);
};
