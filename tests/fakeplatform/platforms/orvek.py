"""Orvek: the song website's search page and its preview address endpoint."""
import html
import json

from server import Response, fixture

SITE = "www.orvek.example"


def search(req):
    songs = json.loads(fixture("orvek", "songs.json"))
    keyword = req.arg("keyword", "")
    page = int(req.arg("page", "1"))
    rows = []
    if page == 1:
        for song in songs:
            if keyword.lower() in (song["name"] + " " + song["artist"]).lower():
                rows.append('<li>\n  <a href="/song/%s.html"><img src="%s"><h3>%s</h3><p>%s</p></a>\n</li>'
                            % (song["id"], song["cover"], html.escape(song["name"]), html.escape(song["artist"])))
    body = "<html><body><h1>%s</h1><ul>\n%s\n</ul></body></html>" % (html.escape(keyword), "\n".join(rows))
    return Response(200, body, content_type="text/html; charset=utf-8")


def play_url(req):
    song_id = req.arg("id", "")
    if song_id == "3003":
        return Response(200, "<b>Warning</b>: get_headers(): failed", content_type="text/html")
    if not song_id.isdigit():
        return Response(404, "not found", content_type="text/plain")
    return Response(200, "\n  https://%s/media/%s.mp3\n" % (SITE, song_id), content_type="text/plain")


def register(router):
    router.add(SITE, "GET", "/search.html", search)
    router.add(SITE, "GET", "/api/playurl.php", play_url)
