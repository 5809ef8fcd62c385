/**
 * @name Drip Source
 * @description answers every KuWo song with an address that drips
 */
const { EVENT_NAMES, on, send } = globalThis.lx

on(EVENT_NAMES.request, ({ action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'))
  return Promise.resolve('http://e2e-audio.test/songs/' + encodeURIComponent(info.musicInfo.songmid) + '.flac')
})

send(EVENT_NAMES.inited, {
  sources: { kw: { name: '小蜗', type: 'music', actions: ['musicUrl'], qualitys: ['128k', 'flac'] } },
})
