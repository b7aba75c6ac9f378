// The page side of the command bridge, in the page's own world (top frame
// only): invoke(cmd, args) hands the call to the bridge's isolated world and
// resolves or rejects with the command's answer.
//
// A call crosses as a MessageEvent "webhost:invoke" on the document: its
// lastEventId the JSON of [id, command, headers, kind], its data the payload
// as text (kind "json": the arguments' JSON; kind "bytes": one character
// 0-255 a byte). Arguments that JSON cannot hold go as
// [id, command, headers, "json", why] with an empty payload. The answer comes back as a MessageEvent "webhost:reply":
// lastEventId "o", "e" or "x" followed by the id, data the value's JSON ("o"),
// the failure's JSON ("e") or a failure text ("x"). Strings cross between the
// worlds as they are; objects would be cloned. Each side keeps the event it
// sent last and sends it again, re-initialised, unless it is still being
// dispatched.
(function () {
  if (window.__WEBHOST_INTERNALS__) return;
  var doc = document;
  var Message = MessageEvent;
  var dispatch = EventTarget.prototype.dispatchEvent, init = Message.prototype.initMessageEvent;
  var listen = EventTarget.prototype.addEventListener;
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
  function onReply(e) {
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
  }
  // document.open() takes every listener off the document, and calls made
  // after it are still answered there: the listener goes back on as the
  // document is emptied, before any answer can come, and with each call
  // (adding it again while it is on does nothing).
  function attach() { apply(listen, doc, ["webhost:reply", onReply]); }
  attach();
  new MutationObserver(attach).observe(doc, { childList: true });
  function byteText(args) {
    var bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    return parts.join("");
  }
  var noHeaders = {};
  // The headers' text entries: no command reads a header, and no other
  // value may keep a call from its answer.
  function textHeaders(headers) {
    if (!headers || typeof headers !== "object") return noHeaders;
    var out = Object.create(null), names = Object.keys(headers);
    for (var i = 0; i < names.length; i++) {
      var value = headers[names[i]];
      if (typeof value === "string") out[names[i]] = value;
    }
    return out;
  }
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      var head, body;
      try {
        var kind = "json", why;
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          kind = "bytes";
          body = byteText(args);
        } else {
          // Arguments that JSON cannot hold still make a call: the native
          // side decides access first, and only a command that reads them
          // learns why there are none.
          try {
            body = stringify(args === undefined ? {} : args);
          } catch (err) {
            why = String(err);
            body = "";
          }
          if (body === undefined) body = "{}";
        }
        var parts = [id, String(cmd), textHeaders(options ? options.headers : undefined), kind];
        if (why !== undefined) parts.push(why);
        head = stringify(parts);
      } catch (err) {
        reject(String(err));
        return;
      }
      pending.set(id, [resolve, reject]);
      attach();
      send(body, head);
    });
  }
  Object.defineProperty(window, "__WEBHOST_INTERNALS__", {
    value: Object.freeze({ invoke: invoke }), configurable: false, enumerable: false, writable: false
  });
})();
