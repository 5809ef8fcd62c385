"""NetEase rank lists: the toplist. A board's songs are the playlist of the same id, which the
NetEase module serves."""
from server import Response, fixture

HOST = "music.163.com"


def register(router):
    router.add(HOST, "GET", "/api/toplist/detail", lambda req: Response(200, fixture("ranklists", "netease_toplist.json")))
