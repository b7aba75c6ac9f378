// The native side's messenger, in the bridge's isolated world of the top
// frame: page scripts and frames cannot reach its message handler, nor change
// what this world's objects do. It takes the page's calls (see
// bridge_main.js) and posts each to the native side with the URL of the
// document it runs in, read here when the page made the call: the native side
// judges the call by its name and that URL before anything looks at its
// payload or headers. This world answers only a call it cannot post: one
// whose head names no command, and one whose name is not well-formed text,
// which no grant can hold. A payload that cannot cross as text goes as the
// reason instead, for the command that reads it to report; headers cross as
// their well-formed text entries, the others dropped.
(function () {
  var handler = window.webkit.messageHandlers.webhost;
  var loc = window.location;
  var wellFormed = String.prototype.isWellFormed
    ? function (s) { return s.isWellFormed(); }
    : function (s) { return !/[\ud800-\udbff](?![\udc00-\udfff])|(?:^|[^\ud800-\udbff])[\udc00-\udfff]/.test(s); };
  var notByte = /[^\x00-\xff]/;
  var stringify = JSON.stringify;
  var shortPayload = 4096;
  var leadingId = /^\[\s*([1-9][0-9]{0,15})\s*,/;
  // JSON.stringify escapes surrogates only when they stand alone, so any
  // escape \ud800-\udfff in the arguments' text is one (an even run of
  // backslashes before it escapes only themselves).
  var surrogateEscape = /(?:^|[^\\])(?:\\\\)*\\u[dD][89a-fA-F]/;

  var doc = document;
  var spare = null;
  function answer(id, kind, text) {
    var e = spare;
    spare = null;
    if (e) e.initMessageEvent("webhost:reply", false, false, text, "", kind + id);
    else e = new MessageEvent("webhost:reply", { data: text, lastEventId: kind + id });
    doc.dispatchEvent(e);
    spare = e;
  }
  // Why the payload cannot cross as text, or "".
  function payloadFault(kind, payload) {
    if (typeof payload !== "string") return "the payload is not a string";
    if (kind === "json") {
      if (!wellFormed(payload) || (payload.indexOf("\\u") >= 0 && surrogateEscape.test(payload)))
        return "the arguments hold a lone surrogate";
    } else if (kind === "bytes") {
      var at = payload.search(notByte);
      if (at >= 0) return "element " + at + " of the bytes payload is not a byte";
    } else {
      return "the payload kind is neither json nor bytes";
    }
    return "";
  }
  // Why the page library could not make the arguments' JSON.
  function unserialisable(why) {
    return "the arguments could not be serialised" + (typeof why === "string" && wellFormed(why) ? ": " + why : "");
  }
  // The headers' entries whose name and value are well-formed text; nothing
  // of headers that are not an object.
  function textHeaders(headers) {
    if (headers === null || typeof headers !== "object" || Array.isArray(headers)) return {};
    var names = Object.keys(headers), kept = null;
    for (var i = 0; i < names.length; i++) {
      var name = names[i], value = headers[name];
      var fine = typeof value === "string" && wellFormed(name) && wellFormed(value);
      if (!fine && !kept) {
        kept = Object.create(null);
        for (var j = 0; j < i; j++) kept[names[j]] = headers[names[j]];
      } else if (fine && kept) {
        kept[name] = value;
      }
    }
    return kept || headers;
  }
  document.addEventListener("webhost:invoke", function (e) {
    if (!(e instanceof MessageEvent)) return;
    var head;
    try {
      head = JSON.parse(e.lastEventId);
    } catch (err) {
      // Without an id there is nobody to answer.
      var lead = leadingId.exec(e.lastEventId);
      if (lead) answer(+lead[1], "x", "invalid command message: the call could not be read: " + String(err));
      return;
    }
    if (!Array.isArray(head) || typeof head[0] !== "number" || !(head[0] >= 1) || head[0] % 1 !== 0) return;
    var id = head[0];
    if (head.length !== 4 && head.length !== 5) {
      answer(id, "x", "invalid command message: the call is not [id, command, headers, kind]");
      return;
    }
    var cmd = head[1];
    if (typeof cmd !== "string") {
      answer(id, "x", "invalid command message: the command name is not a string");
      return;
    }
    // No grant names text that is not well-formed: refused as the page gave it.
    if (!wellFormed(cmd)) {
      answer(id, "x", "Command " + cmd + " not allowed by ACL");
      return;
    }
    // The JSON of [command, URL, headers, bytes?] or, for a payload that
    // cannot cross, [command, URL, headers, bytes?, why]; then the payload:
    // one string when the payload is short; otherwise the pair of strings,
    // so that the native side reads a long payload only for a call it allows.
    var payload = e.data;
    var fault = head.length === 5 ? unserialisable(head[4]) : payloadFault(head[3], payload);
    var parts = [cmd, loc.href, textHeaders(head[2]), head[3] === "bytes"];
    if (fault) {
      parts.push(fault);
      payload = "";
    }
    var call = stringify(parts);
    handler.postMessage(payload.length <= shortPayload ? call + "\n" + payload : [call, payload]).then(
      function (reply) {
        // null: the common answer, a success without a value.
        if (reply === null) answer(id, "o", "null");
        else if (typeof reply === "string" && reply.length > 0) answer(id, reply.charAt(0), reply.substring(1));
        else answer(id, "x", "invalid command reply");
      },
      function (err) {
        // A command's failure: U+0001 and its JSON; any other text is the engine's.
        var text = String(err && err.message ? err.message : err);
        if (text.charCodeAt(0) === 1) answer(id, "e", text.substring(1));
        else answer(id, "x", text);
      });
  });
})();
