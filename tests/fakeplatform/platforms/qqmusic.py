"""QQMusic: tag catalogue, playlist square, playlist info, both searches and lyrics."""
import json

from server import Response, fixture

UNIFIED = "u.y.qq.com"
CLASSIC = "c.y.qq.com"

ANDROID_AGENT = "QQMusic 14090508(android 12)"


def _json(name):
    return Response(200, fixture("qqmusic", name))


def _dumps(value):
    return Response(200, json.dumps(value, ensure_ascii=False))


def module_get(req):
    document = json.loads(req.arg("data", "{}"))
    if "tags" in document:
        return _json("tags.json")
    if "playlist" in document:
        return _json("square.json")
    return _dumps({"code": 2000})


def song_search(req):
    if req.headers.get("User-Agent") != ANDROID_AGENT:
        return _dumps({"code": 2001})
    # The app's own client posts its document as a form.
    if req.headers.get("Content-Type") != "application/x-www-form-urlencoded":
        return _dumps({"code": 2002})
    document = json.loads(req.body or b"{}")
    query = document.get("req", {}).get("param", {}).get("query", "")
    result = json.loads(fixture("qqmusic", "search_songs.json"))
    if query != result.pop("keyword"):
        return _dumps({"code": 0, "req": {"code": 0, "data": {"body": {"item_song": []}}}})
    return _dumps(result)


def playlist_info(req):
    playlists = json.loads(fixture("qqmusic", "playlists.json"))
    return _dumps(playlists.get(req.arg("disstid"), {"code": 0, "cdlist": []}))


def playlist_search(req):
    return _json("search_playlists.json")


def lyric(req):
    lyrics = json.loads(fixture("qqmusic", "lyrics.json"))
    return _dumps(lyrics.get(req.arg("songmid"), {"code": -1901}))


def register(router):
    router.add(UNIFIED, "GET", "/cgi-bin/musicu.fcg", module_get)
    router.add(UNIFIED, "POST", "/cgi-bin/musicu.fcg", song_search)
    router.add(CLASSIC, "GET", "/qzone/fcg-bin/fcg_ucc_getcdinfo_byids_cp.fcg", playlist_info)
    router.add(CLASSIC, "GET", "/soso/fcgi-bin/client_music_search_songlist", playlist_search)
    router.add(CLASSIC, "GET", "/lyric/fcgi-bin/fcg_query_lyric_new.fcg", lyric)
