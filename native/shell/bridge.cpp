#include "shell/shell.h"

namespace shell {

// Runs at document start, before any page script, so it takes the built-ins it relies on
// before the page could replace them. A call is a POST to the shell's own scheme, which the
// program's process answers without running a script engine of its own:
// /invoke/NAME (NAME percent-encoded) with the arguments as a JSON body, or raw bytes as an
// application/octet-stream body, and the header Shell-Frame: KEY. The answer's body is
// {"ok":VALUE} or {"err":VALUE}. The first frame after a call holds what the page drew before
// it; once the next frame has begun, so the first one is committed, the script posts
// {"frame":KEY,"began":MS} to /frame, MS being when the first one began (wall-clock
// milliseconds). The shell holds the call back until the view has drawn after that. KEY is
// unique to the call; a random prefix keeps apart the keys of the frames of one window.
std::string_view bridge_script() {
    return R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  var send = window.fetch.bind(window), origin = 'shell://localhost';
  var hasOwn = Object.prototype.hasOwnProperty;
  var stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView;
  var ArrayBufferType = ArrayBuffer, PromiseType = Promise, encodeName = encodeURIComponent;
  var frame = window.requestAnimationFrame.bind(window), now = Date.now;
  var words = window.crypto.getRandomValues(new Uint32Array(2));
  var prefix = words[0] + '.' + words[1] + '.', calls = 0;

  function message(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  function post(path, type, body, key) {
    var headers = { 'Content-Type': type };
    if (key) headers['Shell-Frame'] = key;
    return send(origin + path, { method: 'POST', headers: headers, body: body, cache: 'no-store' })
        .then(function (answer) { return answer.text(); });
  }

  function invoke(cmd, args) {
    return new PromiseType(function (resolve, reject) {
      var key = prefix + (++calls), sent;
      try {
        var path = '/invoke/' + encodeName(String(cmd));
        if (args instanceof ArrayBufferType || isView(args))
          sent = post(path, 'application/octet-stream', args, key);
        else
          sent = post(path, 'application/json', args === undefined ? '' : stringify(args), key);
      } catch (error) {
        reject(message(error));
        return;
      }
      sent.then(function (answer) {
        var settled;
        try { settled = parse(answer); } catch (error) { reject(message(error)); return; }
        if (hasOwn.call(settled, 'ok')) resolve(settled.ok);
        else reject(settled.err);
      }, function (error) { reject(message(error)); });
      frame(function () {
        var began = now();
        frame(function () {
          post('/frame', 'application/json', stringify({ frame: key, began: began }))
              .catch(function () {});
        });
      });
    });
  }

  var core = Object.freeze({ invoke: invoke });
  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ core: core }), writable: false, enumerable: false, configurable: false
  });
})();
)js";
}

}  // namespace shell
