// The native side's messenger, in the bridge's isolated world of the top
// frame: page scripts and frames cannot reach its message handler.
(function () {
  var handler = window.webkit.messageHandlers.webhost;
  function answer(id, ok, value) {
    document.dispatchEvent(new CustomEvent("webhost:reply", {
      detail: JSON.stringify({ id: id, ok: ok, value: value })
    }));
  }
  document.addEventListener("webhost:invoke", function (e) {
    var message = e.detail;
    var id;
    try { id = JSON.parse(message).id; } catch (err) { return; }
    handler.postMessage(message).then(function (reply) {
      var r = JSON.parse(reply);
      answer(id, r.ok, r.value);
    }, function (err) {
      answer(id, false, String(err && err.message ? err.message : err));
    });
  });
})();
