// Hands new-tab link clicks to the opener service, unless the page already
// handled the click.
(function () {
  function invoke(cmd, args) {
    var bridge = window.__WEBHOST_INTERNALS__;  // defined by the bridge before any service script
    if (bridge && bridge.invoke) return bridge.invoke(cmd, args);
    return Promise.reject(new Error("no command bridge"));
  }
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target && e.target.closest ? e.target.closest("a") : null;
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
