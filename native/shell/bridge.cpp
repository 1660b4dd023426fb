#include "shell.h"

namespace shell {

// Runs at document start, before any page script, so it takes the message channel and the
// built-ins it relies on before the page could replace them. A call travels as one JSON text:
// {"cmd":NAME,"args":VALUE,"frame":KEY} or, for raw bytes, {"cmd":NAME,"bytes":BASE64,...}.
// The native side answers {"ok":VALUE} or {"err":VALUE}. The first frame after a call holds
// what the page drew before it; once the next frame has begun, so the first one is committed,
// the script reports {"frame":KEY,"began":MS}, MS being when the first one began (wall-clock
// milliseconds). The shell holds the call back until the view has drawn after that. KEY is
// unique to the call; a random prefix keeps apart the keys of the frames of one window.
std::string_view bridge_script() {
    return R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.shell;
  var post = channel ? channel.postMessage.bind(channel) : null;
  var hasOwn = Object.prototype.hasOwnProperty;
  var stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView;
  var ArrayBufferType = ArrayBuffer, Bytes = Uint8Array, PromiseType = Promise;
  var encode = window.btoa.bind(window), fromCharCode = String.fromCharCode;
  var frame = window.requestAnimationFrame.bind(window), now = Date.now;
  var words = window.crypto.getRandomValues(new Uint32Array(2));
  var prefix = words[0] + '.' + words[1] + '.', calls = 0;

  function base64(value) {
    var bytes = value instanceof ArrayBufferType ? new Bytes(value)
        : new Bytes(value.buffer, value.byteOffset, value.byteLength);
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return encode(text);
  }

  function message(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  function invoke(cmd, args) {
    return new PromiseType(function (resolve, reject) {
      if (!post) { reject('the shell bridge is not available in this page'); return; }
      var text, key = prefix + (++calls);
      try {
        var call = { cmd: String(cmd), frame: key };
        if (args instanceof ArrayBufferType || isView(args)) call.bytes = base64(args);
        else call.args = args;
        text = stringify(call);
      } catch (error) {
        reject(message(error));
        return;
      }
      post(text).then(function (answer) {
        var settled;
        try { settled = parse(answer); } catch (error) { reject(message(error)); return; }
        if (hasOwn.call(settled, 'ok')) resolve(settled.ok);
        else reject(settled.err);
      }, function (error) { reject(message(error)); });
      frame(function () {
        var began = now();
        frame(function () { post(stringify({ frame: key, began: began })); });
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
