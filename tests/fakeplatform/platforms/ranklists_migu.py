"""Migu rank lists: the rank index (needs the channel header) and one board's songs."""
from server import Response, fixture

HOST = "app.c.nf.migu.cn"


def _index(req):
    if req.headers.get("channel") != "0146921":
        return Response(200, b'{"code":"100001","info":"channel missing"}')
    return Response(200, fixture("ranklists", "migu_index.json"))


def _songs(req):
    if req.arg("columnId") != "27553319":
        return Response(200, b'{"code":"000000","columnInfo":{"contents":[]}}')
    return Response(200, fixture("ranklists", "migu_songs.json"))


def register(router):
    router.add(HOST, "GET", "/pc/bmw/rank/rank-index/v1.0", _index)
    router.add(HOST, "GET", "/MIGUM2.0/v1.0/content/querycontentbyId.do", _songs)
