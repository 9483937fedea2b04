// Loads extension.js with stand-ins for the VS Code API and the language client, and checks what
// it would start: the server command, the documents it serves, the restart on a setting change.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const Module = require("node:module");
const path = require("node:path");

function load(settings) {
  const started = [];
  const stopped = [];
  const listeners = [];
  const commands = {};
  const errors = [];
  class LanguageClient {
    constructor(id, name, serverOptions, clientOptions) {
      Object.assign(this, { id, name, serverOptions, clientOptions });
    }
    async start() {
      started.push(this);
      if (settings.failStart) throw new Error("spawn tarvik ENOENT");
    }
    async stop() {
      stopped.push(this);
    }
  }
  const vscode = {
    workspace: {
      getConfiguration: (section) => ({
        get: (key, fallback) => (section === "tarvik" && key in settings ? settings[key] : fallback),
      }),
      onDidChangeConfiguration: (listener) => listeners.push(listener),
    },
    commands: { registerCommand: (name, callback) => (commands[name] = callback) },
    window: { showErrorMessage: (message) => errors.push(message) },
  };
  const original = Module._load;
  Module._load = function (request, parent, isMain) {
    if (request === "vscode") return vscode;
    if (request === "vscode-languageclient/node") return { LanguageClient };
    return original.call(this, request, parent, isMain);
  };
  const file = path.join(__dirname, "..", "extension.js");
  delete require.cache[require.resolve(file)];
  try {
    return { extension: require(file), started, stopped, listeners, commands, errors };
  } finally {
    Module._load = original;
  }
}

const context = () => ({ subscriptions: [] });

test("starts tarvik from the PATH for q and k documents", async () => {
  const run = load({});
  await run.extension.activate(context());
  assert.strictEqual(run.started.length, 1);
  const client = run.started[0];
  assert.deepStrictEqual(client.serverOptions.run, { command: "tarvik" });
  assert.strictEqual(client.serverOptions.run.args, undefined, "no --stdio or other arguments");
  const languages = new Set(client.clientOptions.documentSelector.map((s) => s.language));
  assert.deepStrictEqual([...languages].sort(), ["k", "q"]);
  const manifest = require("../package.json");
  assert.deepStrictEqual(manifest.contributes.languages.map((l) => l.id).sort(), ["k", "q"]);
});

test("tarvik.path chooses the executable and a change restarts the server", async () => {
  const settings = { path: "  /opt/tarvik/bin/tarvik " };
  const run = load(settings);
  await run.extension.activate(context());
  assert.strictEqual(run.started[0].serverOptions.run.command, "/opt/tarvik/bin/tarvik");
  settings.path = "/usr/local/bin/tarvik";
  run.listeners[0]({ affectsConfiguration: (key) => key === "tarvik.path" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.strictEqual(run.stopped.length, 1);
  assert.strictEqual(run.started.length, 2);
  assert.strictEqual(run.started[1].serverOptions.run.command, "/usr/local/bin/tarvik");
  run.listeners[0]({ affectsConfiguration: () => false });
  await new Promise((resolve) => setImmediate(resolve));
  assert.strictEqual(run.started.length, 2, "other settings do not restart");
});

test("a server that cannot start is reported, naming the setting", async () => {
  const run = load({ failStart: true });
  await run.extension.activate(context());
  assert.strictEqual(run.errors.length, 1);
  assert.match(run.errors[0], /tarvik\.path/);
});
