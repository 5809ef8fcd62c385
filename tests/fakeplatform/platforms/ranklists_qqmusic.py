"""QQMusic rank lists: the toplist, and the toplist detail module of the unified endpoint. The
unified endpoint's other modules stay with whichever handler was registered before."""
import json

from server import Response, fixture

LIST = "c.y.qq.com"
UNIFIED = "u.y.qq.com"


def _boards(req):
    if req.arg("format") != "json" or req.arg("platform") != "h5":
        return Response(400, b'{"code":-1}')
    return Response(200, fixture("ranklists", "qq_toplist.json"))


def register(router):
    previous = router.routes.get((UNIFIED, "POST", "/cgi-bin/musicu.fcg"))

    def unified(req):
        try:
            body = json.loads(req.body or b"{}")
        except ValueError:
            body = {}
        toplist = body.get("toplist") if isinstance(body, dict) else None
        if not isinstance(toplist, dict) or toplist.get("module") != "musicToplist.ToplistInfoServer":
            if previous is None:
                return Response(404, b'{"error":"no such module"}')
            return previous(req)
        boards = json.loads(fixture("ranklists", "qq_songs.json"))
        answer = boards.get(str(toplist.get("param", {}).get("topid")), {"code": 0, "toplist": {"code": 2000}})
        return Response(200, json.dumps(answer, ensure_ascii=False).encode())

    router.add(LIST, "GET", "/v8/fcg-bin/fcg_myqq_toplist.fcg", _boards)
    router.add(UNIFIED, "POST", "/cgi-bin/musicu.fcg", unified)
