/*
 * Holds JavaScript source that the engine evaluates as it stands; most texts are functions that
 * run at once and leave their result on globalThis. Order counts: kLxData makes the lx object, and
 * kZlibPrelude wraps zlib functions that must already hang on lx.utils. kModuleReset runs before a
 * script's text and kCeruAdapter after it, so the adapter sees just that script's exports.
 * kWarmUpHandler and kWatchHostObject evaluate to a function instead, which the engine calls with
 * a function of its own. kLyricHandler needs its placeholder filled in first, and its global flag
 * makes a second evaluation in the same context do nothing.
 */
#pragma once

// Fixed script texts that the engine evaluates into every context.
namespace hostscripts {

// Globals besides lx: a silent console.
inline constexpr char kConsole[] = R"JS((function () {
  var console = {};
  ['log', 'info', 'warn', 'debug', 'group', 'groupCollapsed', 'table', 'time', 'error',
   'groupEnd', 'timeEnd'].forEach(function (name) { console[name] = function () { return undefined; }; });
  globalThis.console = console;
})();)JS";

// The lx members that are plain data.
inline constexpr char kLxData[] = R"JS((function () {
  var lx = {};
  lx.currentScriptInfo = { name: '', description: '', rawScript: '' };
  lx.EVENT_NAMES = { request: 'request', inited: 'inited', updateAlert: 'updateAlert', showConfigView: 'showConfigView' };
  lx.version = '2.12.0';
  lx.env = 'mobile';
  globalThis.lx = lx;
})();)JS";

// What plugins written for the CeruMusic manner expect to find.
inline constexpr char kPluginPrelude[] = R"JS((function () {
  globalThis.module = globalThis.module || { exports: {} };
  globalThis.exports = globalThis.module.exports;
  globalThis.cerumusic = globalThis.cerumusic || {};
  globalThis.cerumusic.request = function (url, options) {
    return new Promise(function (resolve, reject) {
      try {
        lx.request(url, options || { method: 'GET' }, function (error, response) {
          if (error) reject(error); else resolve(response);
        });
      } catch (e) {
        reject(e);
      }
    });
  };
  globalThis.cerumusic.NoticeCenter = function () { return undefined; };
})();)JS";

// Needs lx.utils.zlib with _inflateSync and _deflateSync in place, since the last two lines add to
// that object and would throw without it. wrap looks the synchronous function up by name at each
// call, not once here. A falsy result rejects with the given message and an exception rejects with
// itself, so the caller of inflate or deflate gets every failure through the promise: if
// _inflateSync returns undefined, the promise rejects with 'Inflate failed'. window becomes
// another name for globalThis, for scripts that expect a browser.
inline constexpr char kZlibPrelude[] = R"JS((function () {
  globalThis.window = globalThis;
  window.lx = lx;
  function wrap(name, message) {
    return function (buf) {
      return new Promise(function (resolve, reject) {
        try {
          var result = lx.utils.zlib[name](buf);
          if (result) resolve(result); else reject(new Error(message));
        } catch (e) {
          reject(e);
        }
      });
    };
  }
  lx.utils.zlib.inflate = wrap('_inflateSync', 'Inflate failed');
  lx.utils.zlib.deflate = wrap('_deflateSync', 'Deflate failed');
})();)JS";

// A handler in the usual shape, for the engine's warm-up: given a request function like
// lx.request, answers a musicUrl request with a promise settled from the answer's callback.
inline constexpr char kWarmUpHandler[] = R"JS((function (fetch) {
  return function (request) {
    var info = request.info;
    return new Promise(function (resolve, reject) {
      fetch('http://localhost/' + info.musicInfo.songmid + '.json?q=' + info.type, { method: 'GET' }, function (error, response) {
        if (error) return reject(new Error(String(error)));
        var body = typeof response.body === 'string' ? JSON.parse(response.body) : response.body;
        if (!body || !body.url) return reject(new Error('no address'));
        resolve(body.url);
      });
    });
  };
}))JS";

// Given a marking function, makes every read of the global lx call it first: by name, through
// globalThis or window, with any spelling of the key.
inline constexpr char kWatchHostObject[] = R"JS((function (mark) {
  var lx = globalThis.lx;
  Object.defineProperty(globalThis, 'lx', {
    configurable: true,
    enumerable: true,
    get: function () { mark(); return lx; },
    set: function (value) { lx = value; }
  });
}))JS";

// Evaluated before each script because all scripts share one context. Without it the exports of
// one plugin would still be there after the next script ran, and kCeruAdapter would register the
// first plugin again under the second script. Both names point at one object, so a script may fill
// exports.musicUrl or module.exports.musicUrl; a script that assigns a new object to
// module.exports is also found, as the adapter reads module.exports. kPluginPrelude differs in
// that it keeps a module that already exists.
inline constexpr char kModuleReset[] =
    "globalThis.module = { exports: {} }; globalThis.exports = globalThis.module.exports;";

// The built-in lyric handler; %1 is the service's base address as a JSON string literal.
inline constexpr char kLyricHandler[] = R"JS((function () {
  if (globalThis.lx_lyric_injected) return;
  globalThis.lx_lyric_injected = true;
  if (typeof globalThis.atob === 'undefined') {
    globalThis.atob = function (input) {
      var alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
      var text = String(input).replace(/=+$/, '');
      if (text.length % 4 === 1)
        throw new Error("'atob' failed: The string to be decoded is not correctly encoded.");
      var out = '', bits = 0, count = 0;
      for (var i = 0; i < text.length; i++) {
        var v = alphabet.indexOf(text.charAt(i));
        if (v < 0) continue;
        bits = (bits << 6) | v;
        count += 6;
        if (count >= 8) {
          count -= 8;
          out += String.fromCharCode((bits >> count) & 255);
          bits &= (1 << count) - 1;
        }
      }
      return out;
    };
  }
  var base = %1;
  function blank(v) { return v === undefined || v === null || v === ''; }
  lx.on('request_lyric_custom', function (request) {
    return new Promise(function (resolve, reject) {
      var info = (request && request.info) || {};
      var id = blank(info.songmid) ? info.id : info.songmid;
      var source = request ? request.source : undefined;
      if (blank(source)) source = 'tx';
      if (blank(id)) { reject(new Error('no song id')); return; }
      var word = source === 'tx' ? 'qq' : (source === 'mg' ? 'qi' : String(source));
      var url = base + '?id=' + encodeURIComponent(String(id)) + '&msg=' + encodeURIComponent(word) + '&type=text';
      lx.request(url, { method: 'GET', headers: {} }, function (error, response) {
        if (error) { reject(new Error(String(error))); return; }
        var body = response ? response.body : undefined;
        if (typeof body !== 'string' || body === '') { reject(new Error('empty lyric')); return; }
        if (body.indexOf('[') >= 0 && body.indexOf(']') >= 0) resolve({ lyric: body });
        else reject(new Error(body));
      });
    });
  });
})();)JS";

// Makes a plugin that exports musicUrl and sources take part like an lx script.
inline constexpr char kCeruAdapter[] = R"JS((function () {
  try {
    var plugin = globalThis.module ? globalThis.module.exports : undefined;
    if (!plugin || typeof plugin.musicUrl !== 'function' || !plugin.sources) return;
    var pluginInfo = plugin.pluginInfo || {};
    var sources = plugin.sources;
    var mapped = {};
    var count = 0;
    Object.keys(sources).forEach(function (key) {
      var entry = sources[key];
      if (!entry || typeof entry !== 'object') return;
      mapped[key] = {
        name: (pluginInfo.name ? pluginInfo.name + ' - ' : '') + (entry.name || key),
        type: 'music',
        actions: ['musicUrl'],
        qualitys: Array.isArray(entry.qualitys) ? entry.qualitys : []
      };
      count++;
    });
    if (count > 0) lx.send('inited', { sources: mapped });
    lx.on('request', function ({ action, source, info }) {
      if (action !== 'musicUrl') return undefined;
      var result = plugin.musicUrl(source, (info && info.musicInfo) || {}, info ? info.type : undefined);
      return Promise.resolve(result).then(function (value) {
        if (typeof value === 'string') return value;
        if (value && typeof value === 'object' && typeof value.url === 'string') return value.url;
        return '';
      });
    });
  } catch (e) {
  }
})();)JS";

} // namespace hostscripts
