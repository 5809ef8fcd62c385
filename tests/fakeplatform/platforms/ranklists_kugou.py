"""KuGou rank lists: the list of boards and one board's songs by rankid and page."""
from server import Response, fixture

MOBILE = "mobilecdnbj.kugou.com"


def _songs(req):
    if req.arg("rankid") != "8888" or req.arg("pagesize") != "100":
        return Response(200, b'{"errcode":20010,"error":"rank not found"}')
    if req.arg("page") != "1":
        return Response(200, b'{"errcode":0,"data":{"total":500,"info":[]}}')
    return Response(200, fixture("ranklists", "kugou_songs.json"))


def register(router):
    router.add(MOBILE, "GET", "/api/v5/rank/list", lambda req: Response(200, fixture("ranklists", "kugou_boards.json")))
    router.add(MOBILE, "GET", "/api/v3/rank/song", _songs)
