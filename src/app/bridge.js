// The page's side of the bridge: window.__vantorel, defined before any page script runs. The
// window (app/bridge.cpp) injects this file into the page's top frame, and the page's end-to-end
// harness (ui/e2e/harness.ts) into its browser; each calls the function below with its settings:
//
//   channel       the entry of window.webkit.messageHandlers that carries a message and its reply
//   token         made fresh for every run; a message without it is refused
//   startupFiles  the shell operation that answers the files named on the command line
//
// A message is [token, kind, name, argsJson], kind "invoke" for the command table or "shell" for
// the window's own operations; its reply is the text {"ok":<json>} or {"error":"<text>"}. Events
// arrive as window.__vantorelDeliver(event, payloadJson).
//
// The script captures the channel before any page script runs, keeps the token in its closure
// only, and freezes what it publishes, so the page cannot swap a method out from under another
// part of itself, and a frame that did not get the script (another origin) cannot send commands
// even though WebKit exposes the channel to every frame.
(function (settings) {
  "use strict";
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[settings.channel];
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = settings.token;
  var startupFiles = settings.startupFiles;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var hasOwn = Object.prototype.hasOwnProperty;
  var isArray = Array.isArray;
  var listeners = new Map();
  var startupFilesAsked = false;

  function send(kind, name, args) {
    var text;
    try {
      text = stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject("the arguments of " + name + " cannot be sent: " + e.message);
    }
    if (typeof text !== "string") text = "{}";
    return post([token, kind, String(name), text]).then(function (reply) {
      var decoded = parse(reply);
      if (hasOwn.call(decoded, "error")) throw decoded.error;
      return decoded.ok;
    });
  }

  function deliver(event, payloadText) {
    var payload;
    try {
      payload = parse(payloadText);
    } catch (e) {
      return;
    }
    dispatch(event, payload);
  }

  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    Array.from(set).forEach(function (listener) {
      try {
        listener(payload);
      } catch (e) {
        // One failing listener must not keep the event from the others.
        setTimeout(function () { throw e; });
      }
    });
  }

  var api = Object.freeze({
    invoke: function (command, args) { return send("invoke", command, args); },
    listen: function (event, handler) {
      if (typeof handler !== "function") return Promise.reject("listen needs a function");
      var name = String(event);
      var set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
      }
      // A wrapper per call, so that the same function listening twice is unlistened once per call.
      var entry = function (payload) { handler(payload); };
      set.add(entry);
      if (name === "file-drop" && !startupFilesAsked) {
        // Files given on the command line reach the page as one drop. The answer comes back after
        // the page has finished subscribing what it subscribes at start, so all of its drop
        // listeners hear it, as they would hear a drop by the user.
        startupFilesAsked = true;
        send("shell", startupFiles, {}).then(function (paths) {
          if (isArray(paths) && paths.length > 0) dispatch("file-drop", { type: "drop", paths: paths });
        }, function () {});
      }
      return Promise.resolve(function unlisten() { set.delete(entry); });
    },
    openFiles: function (options) { return send("shell", "open_files", options); },
    chooseFolder: function (options) { return send("shell", "choose_folder", options); },
    saveFile: function (options) { return send("shell", "save_file", options); },
    messageBox: function (options) { return send("shell", "message_box", options); },
    version: function () { return send("shell", "version", {}); }
  });
  var fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, "__vantorel", Object.assign({ value: api }, fixed));
  Object.defineProperty(window, "__vantorelDeliver", Object.assign({ value: deliver }, fixed));
})
