/**
 * @name E2E Source
 * @description answers every KuWo song with the local test track
 */
const { EVENT_NAMES, on, send, request } = globalThis.lx

on(EVENT_NAMES.request, ({ source, action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'))
  return new Promise((resolve, reject) => {
    request('http://e2e-api.test/resolve?id=' + encodeURIComponent(info.musicInfo.songmid), { method: 'GET' }, (err, resp) => {
      if (err) return reject(new Error(String(err)))
      const body = typeof resp.body === 'string' ? JSON.parse(resp.body) : resp.body
      resolve(body.url)
    })
  })
})

send(EVENT_NAMES.inited, {
  sources: { kw: { name: '小蜗', type: 'music', actions: ['musicUrl'], qualitys: ['128k', '320k'] } },
})
