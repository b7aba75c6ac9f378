// The page side of the command bridge, in the page's own world (top frame
// only): invoke(cmd, args) hands the call to the bridge's isolated world and
// resolves or rejects with the command's answer. What crosses, and how, is
// described in BRIDGE.md beside this file.
(function () {
  if (window.__WEBHOST_INTERNALS__) return;
  var doc = document;
  var Message = MessageEvent;
  var dispatch = EventTarget.prototype.dispatchEvent, init = Message.prototype.initMessageEvent;
  var apply = Reflect.apply;
  var spare = null;
  function send(data, tag) {
    var e = spare;
    spare = null;
    if (e) apply(init, e, ["webhost:invoke", false, false, data, "", tag]);
    else e = new Message("webhost:invoke", { data: data, lastEventId: tag });
    apply(dispatch, doc, [e]);
    spare = e;
  }
  var stringify = JSON.stringify, parse = JSON.parse;
  var fromCharCode = String.fromCharCode;
  var pending = new Map();
  var next = 1;
  doc.addEventListener("webhost:reply", function (e) {
    var tag = e.lastEventId;
    if (typeof tag !== "string") return;
    var id = +tag.substring(1);
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    var kind = tag.charCodeAt(0);
    if (kind === 120 /* x */) { p[1](String(e.data)); return; }
    var data = e.data, v = null;
    // "null" is the common answer: no parse for it.
    if (data !== "null") {
      try { v = parse(data); } catch (err) { p[1](String(err)); return; }
    }
    if (kind === 111 /* o */) p[0](v); else p[1](v);
  });
  function byteText(args) {
    var bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    return parts.join("");
  }
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      var head, body;
      try {
        var kind = "json";
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          kind = "bytes";
          body = byteText(args);
        } else {
          body = stringify(args === undefined ? {} : args);
          if (body === undefined) body = "{}";
        }
        head = stringify([id, String(cmd), options && options.headers ? options.headers : {}, kind]);
      } catch (err) {
        reject(String(err));
        return;
      }
      pending.set(id, [resolve, reject]);
      send(body, head);
    });
  }
  Object.defineProperty(window, "__WEBHOST_INTERNALS__", {
    value: Object.freeze({ invoke: invoke }), configurable: false, enumerable: false, writable: false
  });
})();
