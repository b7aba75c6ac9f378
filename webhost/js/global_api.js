// The platform's script interface on the page's window: __WEBHOST__.
(function () {
  var internals = window.__WEBHOST_INTERNALS__;
  if (!internals || window.__WEBHOST__) return;
  function invoke(cmd, args, options) { return internals.invoke(cmd, args, options); }
  function plugin(service, command) {
    return function (args) { return invoke("plugin:" + service + "|" + command, args); };
  }
  var api = {
    core: { invoke: invoke },
    app: {
      getName: plugin("app", "name"),
      getVersion: plugin("app", "version"),
      getIdentifier: plugin("app", "identifier"),
      getPlatformVersion: plugin("app", "webhost_version")
    },
    event: {
      listen: plugin("event", "listen"), unlisten: plugin("event", "unlisten"),
      emit: plugin("event", "emit"), emitTo: plugin("event", "emit_to")
    },
    window: {
      getAll: plugin("window", "get_all_windows"), title: plugin("window", "title"),
      innerSize: plugin("window", "inner_size"), scaleFactor: plugin("window", "scale_factor")
    },
    webview: {
      getAll: plugin("webview", "get_all_webviews"), position: plugin("webview", "webview_position"),
      size: plugin("webview", "webview_size")
    },
    path: {
      join: plugin("path", "join"), normalize: plugin("path", "normalize"), resolve: plugin("path", "resolve"),
      basename: plugin("path", "basename"), dirname: plugin("path", "dirname"), extname: plugin("path", "extname")
    }
  };
  Object.defineProperty(window, "__WEBHOST__", { value: api, configurable: false, enumerable: false });
})();
