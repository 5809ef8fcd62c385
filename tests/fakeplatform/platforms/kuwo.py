"""KuWo: tag lists and square, playlist info, both searches and lyrics."""
import json

from server import Response, fixture

WEB_API = "wapi.kuwo.cn"
PLAYLIST = "nplserver.kuwo.cn"
SEARCH = "search.kuwo.cn"
MOBILE = "m.kuwo.cn"


def _json(name):
    return Response(200, fixture("kuwo", name))


def _dumps(value):
    return Response(200, json.dumps(value, ensure_ascii=False))


def square(req):
    if req.arg("order") not in ("hot", "new"):
        return _dumps({"code": 500, "msg": "bad order"})
    return _json("square.json")


def tag_square(req):
    if not req.arg("id", "").isdigit():
        return _dumps({"code": 500, "msg": "bad tag"})
    return _json("square.json")


def playlist_info(req):
    playlists = json.loads(fixture("kuwo", "playlists.json"))
    playlist = playlists.get(req.arg("pid"))
    if playlist is None or req.arg("op") != "getlistinfo":
        return _dumps({"result": "error", "msg": "no such playlist"})
    rows = int(req.arg("rn", "0"))
    return _dumps(dict(playlist, result="ok", musiclist=playlist["musiclist"][:rows]))


def search(req):
    if req.arg("ft") == "playlist":
        return _json("search_playlists.json")
    result = json.loads(fixture("kuwo", "search_songs.json"))
    if req.arg("all") != result.pop("keyword") or req.arg("pn") != "0":
        return _dumps({"TOTAL": "0", "abslist": []})
    return _dumps(result)


def lyric(req):
    lyrics = json.loads(fixture("kuwo", "lyrics.json"))
    lines = lyrics.get(req.arg("musicId"))
    if lines is None:
        return _dumps({"status": 404, "msg": "no such song", "data": None})
    return _dumps({"status": 200, "data": {"lrclist": lines}})


def register(router):
    router.add(WEB_API, "GET", "/api/pc/classify/playlist/getTagList", lambda req: _json("tags.json"))
    router.add(WEB_API, "GET", "/api/pc/classify/playlist/getRcmTagList", lambda req: _json("hot_tags.json"))
    router.add(WEB_API, "GET", "/api/pc/classify/playlist/getRcmPlayList", square)
    router.add(WEB_API, "GET", "/api/pc/classify/playlist/getTagPlayList", tag_square)
    router.add(PLAYLIST, "GET", "/pl.svc", playlist_info)
    router.add(SEARCH, "GET", "/r.s", search)
    router.add(MOBILE, "GET", "/newh5/singles/songinfoandlrc", lyric)
