"""KuGou: tag catalogue and square, playlist songs and header, both searches and KRC lyrics."""
import base64
import json
import zlib

from server import Response, fixture

SQUARE = "www2.kugou.kugou.com"
MOBILE = "mobilecdnbj.kugou.com"
SONG_SEARCH = "songsearch.kugou.com"
LYRICS = "lyrics.kugou.com"

KRC_MASK = bytes([0x40, 0x47, 0x61, 0x77, 0x5e, 0x32, 0x74, 0x47, 0x51, 0x36, 0x31, 0x2d, 0xce, 0xd2, 0x6e, 0x69])


def _json(name):
    return Response(200, fixture("kugou", name))


def _dumps(value):
    return Response(200, json.dumps(value, ensure_ascii=False))


def square(req):
    if req.arg("is_smarty") == "1":
        return _json("tags.json")
    if req.arg("t") not in ("5", "6", "7"):
        return _dumps({"status": 0, "error_code": 1})
    return _json("square.json")


def playlist_songs(req):
    playlists = json.loads(fixture("kugou", "playlists.json"))
    playlist = playlists.get(req.arg("specialid"))
    if playlist is None:
        return _dumps({"status": 0, "errcode": 20001, "data": {}})
    return _dumps({"status": 1, "errcode": 0, "data": {"total": len(playlist["songs"]), "info": playlist["songs"]}})


def playlist_info(req):
    playlists = json.loads(fixture("kugou", "playlists.json"))
    playlist = playlists.get(req.arg("specialid"))
    if playlist is None:
        return _dumps({"status": 0, "errcode": 20001, "data": {}})
    return _dumps({"status": 1, "errcode": 0, "data": playlist["info"]})


def song_search(req):
    result = json.loads(fixture("kugou", "search_songs.json"))
    if req.arg("keyword") != result.pop("keyword") or req.arg("pagesize") != "30":
        return _dumps({"status": 1, "error_code": 0, "data": {"lists": []}})
    return _dumps(result)


def playlist_search(req):
    return _json("search_playlists.json")


def lyric_search(req):
    lyrics = json.loads(fixture("kugou", "lyrics.json"))
    if req.arg("hash") not in lyrics:
        return _dumps({"status": 200, "candidates": []})
    return _dumps({"status": 200, "candidates": [{"id": req.arg("hash") + "-1", "accesskey": "K&" + req.arg("hash")}]})


def lyric_download(req):
    lyrics = json.loads(fixture("kugou", "lyrics.json"))
    song_hash = req.arg("id", "")[:-2]
    if req.arg("accesskey") != "K&" + song_hash or song_hash not in lyrics:
        return _dumps({"status": 404, "info": "no such lyric"})
    stream = zlib.compress(lyrics[song_hash].encode("utf-8"))
    masked = bytes(b ^ KRC_MASK[i % 16] for i, b in enumerate(stream))
    return _dumps({"status": 200, "fmt": "krc", "content": base64.b64encode(b"krc1" + masked).decode("ascii")})


def register(router):
    router.add(SQUARE, "GET", "/yueku/v9/special/getSpecial", square)
    router.add(MOBILE, "GET", "/api/v3/special/song", playlist_songs)
    router.add(MOBILE, "GET", "/api/v3/special/info", playlist_info)
    router.add(MOBILE, "GET", "/api/v3/search/special", playlist_search)
    router.add(SONG_SEARCH, "GET", "/song_search_v2", song_search)
    router.add(LYRICS, "GET", "/search", lyric_search)
    router.add(LYRICS, "GET", "/download", lyric_download)
