"""KuWo rank lists: the rank-list tree and one board's songs (100 a page, pn from 0)."""
import json

from server import Response, fixture

TREE = "qukudata.kuwo.cn"
SONGS = "kbangserver.kuwo.cn"


def _boards(req):
    if (req.arg("op"), req.arg("cont"), req.arg("rn"), req.arg("fmt")) != ("query", "tree", "1000", "json"):
        return Response(400, b'{"error":"bad tree query"}')
    return Response(200, fixture("ranklists", "kuwo_boards.json"))


def _songs(req):
    if req.arg("id") != "16" or req.arg("type") != "bang" or req.arg("rn") != "100":
        return Response(200, b'{"musiclist":[]}')
    if req.arg("pn") != "0":
        return Response(200, json.dumps({"name": "热歌榜", "musiclist": []}).encode())
    return Response(200, fixture("ranklists", "kuwo_songs.json"))


def register(router):
    router.add(TREE, "GET", "/q.k", _boards)
    router.add(SONGS, "GET", "/ksong.s", _songs)
