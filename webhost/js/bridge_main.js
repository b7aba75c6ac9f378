// The page side of the command bridge, in the page's own world (top frame
// only): invoke(cmd, args) hands the call to the bridge's isolated world and
// resolves or rejects with the command's answer.
(function () {
  if (window.__WEBHOST_INTERNALS__) return;
  var pending = new Map();
  var next = 1;
  document.addEventListener("webhost:reply", function (e) {
    var r;
    try { r = JSON.parse(e.detail); } catch (err) { return; }
    var p = pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (r.ok) p.resolve(r.value); else p.reject(r.value);
  });
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      var payload;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        var bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                                : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        payload = { bytes: Array.prototype.slice.call(bytes) };
      } else {
        payload = { json: args === undefined ? {} : args };
      }
      var headers = options && options.headers ? options.headers : {};
      var message;
      try {
        message = JSON.stringify({ id: id, cmd: String(cmd), payload: payload, headers: headers });
      } catch (err) {
        reject(String(err));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      document.dispatchEvent(new CustomEvent("webhost:invoke", { detail: message }));
    });
  }
  Object.defineProperty(window, "__WEBHOST_INTERNALS__", {
    value: Object.freeze({ invoke: invoke }), configurable: false, enumerable: false, writable: false
  });
})();
