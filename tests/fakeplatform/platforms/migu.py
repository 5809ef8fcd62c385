"""Migu: playlist square, tags, playlist songs (paged) and header, and the signed search."""
import hashlib
import json
import re

from server import Response, fixture

APP_API = "app.c.nf.migu.cn"
APP_CONTENT = "c.musicapp.migu.cn"
SEARCH = "jadeite.migu.cn"

# The app's signing constants (the adapter's defaults).
SIGN_CONSTANT = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
APP_TAG = "yyapp2"
SIGN_SALT = "5e9b07c2a4f83d61e0b95c7a2f4d8031"


def _json(name):
    return Response(200, fixture("migu", name))


def _fail(code, info):
    return Response(200, json.dumps({"code": code, "info": info}, ensure_ascii=False))


def playlist_songs(req):
    songs = json.loads(fixture("migu", "playlist_songs.json"))
    if req.arg("playlistId") not in songs:
        return _fail("100002", "playlist not found")
    page = int(req.arg("pageNo", "1"))
    size = int(req.arg("pageSize", "100"))
    playlist = songs[req.arg("playlistId")]
    # long playlists are padded with generated songs
    rows = playlist["songs"] + [{"songId": "6005752%04d" % i, "songName": "曲目%d" % i, "artists": [{"name": "合集"}],
                                 "duration": 180 + i} for i in range(playlist.get("filler", 0))]
    return Response(200, json.dumps({"code": "000000", "data": {"songList": rows[(page - 1) * size:page * size]}},
                                    ensure_ascii=False))


def playlist_header(req):
    headers = json.loads(fixture("migu", "playlist_header.json"))
    if req.arg("playlistId") not in headers:
        return _fail("100002", "playlist not found")
    return Response(200, json.dumps({"code": "000000", "data": headers[req.arg("playlistId")]}, ensure_ascii=False))


def search(req):
    device = req.headers.get("deviceId") or ""
    stamp = req.headers.get("timestamp") or ""
    keyword = req.arg("text", "")
    if not re.fullmatch(r"[0-9A-F]{32}", device) or not stamp.isdigit():
        return _fail("100001", "missing device or timestamp")
    signed = keyword + SIGN_CONSTANT + APP_TAG + SIGN_SALT + device + stamp
    if hashlib.md5(signed.encode("utf-8")).hexdigest() != req.headers.get("sign"):
        return _fail("100001", "bad sign")
    if '"songlist":1' in req.arg("searchSwitch", ""):
        return _json("search_playlists.json")
    return _json("search_songs.json")


def register(router):
    router.add(APP_API, "GET", "/pc/bmw/page-data/playlist-square-recommend/v1.0", lambda r: _json("square_recommend.json"))
    router.add(APP_API, "GET", "/pc/v1.0/template/musiclistplaza-listbytag/release", lambda r: _json("square_tag.json"))
    router.add(APP_API, "GET", "/pc/bmw/page-data/playlist-square/v1.0", lambda r: _json("tags.json"))
    router.add(APP_API, "GET", "/MIGUM3.0/resource/playlist/song/v2.0", playlist_songs)
    router.add(APP_CONTENT, "GET", "/MIGUM3.0/resource/playlist/v2.0", playlist_header)
    router.add(SEARCH, "GET", "/music_search/v3/search/searchAll", search)
