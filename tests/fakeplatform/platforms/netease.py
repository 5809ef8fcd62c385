"""NetEase: playlist list, catalogue and lyrics (plain requests), and the encrypted forward
endpoint that carries playlist detail, song detail and cloud search."""
import json
from urllib.parse import parse_qsl, urlsplit

from platforms import _aes
from server import Response, fixture

HOST = "music.163.com"
FORWARD_KEY = b"Wq7!mZp4$Lx9@Tn2"   # the adapter's default forward key


def _load(name):
    return json.loads(fixture("netease", name))


def _answer(value):
    return Response(200, json.dumps(value, ensure_ascii=False))


FILLER_FIRST_ID = 300000   # long playlists are padded with generated songs from this id on


def _song(song_id, named):
    if song_id in named:
        return named[song_id]
    n = song_id - FILLER_FIRST_ID
    return {"id": song_id, "name": "曲目%d" % n, "ar": [{"name": "合集"}], "dt": 180000 + n}


def _songs():
    return {song["id"]: song for song in _load("songs.json")}


def playlist_detail(params):
    playlists = _load("playlists.json")
    playlist = playlists.get(str(params.get("id")))
    if playlist is None:
        return {"code": 404, "msg": "no such playlist"}
    songs = _songs()
    ids = playlist["trackIds"] + list(range(FILLER_FIRST_ID, FILLER_FIRST_ID + playlist.get("filler", 0)))
    carried = min(len(ids), int(params.get("n", 0)), playlist.get("carried", len(ids)))
    body = dict(playlist["info"])
    body["trackIds"] = [{"id": i} for i in ids]
    body["tracks"] = [_song(i, songs) for i in ids[:carried]]
    return {"code": 200, "playlist": body}


def song_detail(params):
    ids = json.loads(params["ids"])
    wanted = [entry["id"] for entry in json.loads(params["c"])]
    if ids != wanted:
        return {"code": 400, "msg": "c and ids disagree"}
    songs = _songs()
    return {"code": 200, "songs": [_song(i, songs) for i in ids if i in songs or i >= FILLER_FIRST_ID]}


def cloud_search(params):
    if params.get("type") == 1000:
        return _load("search_playlists.json")
    return _load("search_songs.json")


APIS = {
    "/api/v3/playlist/detail": playlist_detail,
    "/api/v3/song/detail": song_detail,
    "/api/cloudsearch/pc": cloud_search,
}


def forward(req):
    form = dict(parse_qsl(req.body.decode("ascii", "replace")))
    hex_text = form.get("eparams", "")
    if hex_text != hex_text.upper():
        return _answer({"code": 400, "msg": "eparams must be upper-case hex"})
    try:
        call = json.loads(_aes.ecb_decrypt(bytes.fromhex(hex_text), FORWARD_KEY).decode("utf-8"))
    except ValueError as e:
        return _answer({"code": 400, "msg": "cannot decrypt: %s" % e})
    url = urlsplit(call.get("url", ""))
    api = APIS.get(url.path)
    if call.get("method") != "POST" or url.scheme != "https" or url.netloc != HOST or api is None:
        return _answer({"code": 404, "msg": "unknown api"})
    return _answer(api(call.get("params", {})))


def lyric(req):
    return _answer(_load("lyrics.json").get(req.arg("id", ""), {"code": 200, "nolyric": True}))


def register(router):
    router.add(HOST, "POST", "/api/linux/forward", forward)
    router.add(HOST, "GET", "/api/playlist/list", lambda r: Response(200, fixture("netease", "playlist_list.json")))
    router.add(HOST, "GET", "/api/playlist/catalogue", lambda r: Response(200, fixture("netease", "catalogue.json")))
    router.add(HOST, "GET", "/api/song/lyric", lyric)
