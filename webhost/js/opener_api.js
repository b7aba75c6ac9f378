// The link opener's script interface: __WEBHOST__.opener.
(function () {
  var api = window.__WEBHOST__;
  if (!api) return;
  var invoke = api.core.invoke;
  api.opener = {
    openPath: function (path, openWith) { return invoke("plugin:opener|open_path", { path: path, with: openWith }); },
    openUrl: function (url, openWith) { return invoke("plugin:opener|open_url", { url: url, with: openWith }); },
    revealItemInDir: function (path) { return invoke("plugin:opener|reveal_item_in_dir", { path: path }); }
  };
})();
