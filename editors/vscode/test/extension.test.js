// Loads extension.js with stand-ins for the VS Code API and the language client, and checks what
// it would start: the server it picks, the documents it serves, the one output channel all its
// clients share, the restart on a setting change, and how a server that cannot start is reported.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const Module = require("node:module");
const os = require("node:os");
const path = require("node:path");

// A folder with an executable `tarvik` in bin/, a non-executable one in plain/, and an extension
// folder whose server/tarvik is executable.
const root = fs.mkdtempSync(path.join(os.tmpdir(), "tarvik-ext-"));
const write = (file, mode) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, "#!/bin/sh\n");
  fs.chmodSync(file, mode);
  return file;
};
const onPath = write(path.join(root, "bin", "tarvik"), 0o755);
write(path.join(root, "plain", "tarvik"), 0o644);
const extensionPath = path.join(root, "ext");
const bundled = write(path.join(extensionPath, "server", "tarvik"), 0o755);
test.after(() => fs.rmSync(root, { recursive: true, force: true }));

function load(settings, clientBehaviour = {}) {
  const started = [];
  const stopped = [];
  const listeners = [];
  const commands = {};
  const executed = [];
  const errors = [];
  const channels = [];
  const closes = [];
  // Mirrors the parts of vscode-languageclient the extension relies on: error() shows a
  // notification unless told not to, and start() reports a failed start with 'force'.
  const CloseAction = { DoNotRestart: 1, Restart: 2 };
  class LanguageClient {
    constructor(id, name, serverOptions, clientOptions) {
      Object.assign(this, { id, name, serverOptions, clientOptions });
      this.errorHandler = clientOptions.errorHandler || this.createDefaultErrorHandler();
    }
    createDefaultErrorHandler() {
      return { error: () => ({ action: 1 }), closed: () => ({ action: CloseAction.Restart }) };
    }
    get outputChannel() {
      return this.clientOptions.outputChannel;
    }
    info(message) {
      this.outputChannel.appendLine(`[Info  - now] ${message}`);
    }
    error(message, data, showNotification = true) {
      this.outputChannel.appendLine(`[Error - now] ${message}`);
      if (showNotification) vscode.window.showErrorMessage(message, "Go to output");
    }
    async start() {
      started.push(this);
      if (clientBehaviour.exitsWhileStarting) {
        closes.push(this.errorHandler.closed());
        // Without a handler, the client shows the failed initialize itself.
        const failed = this.clientOptions.initializationFailedHandler;
        if (!failed) {
          vscode.window.showErrorMessage("Pending response rejected since connection got disposed");
        } else if (failed(new Error("Pending response rejected since connection got disposed"))) {
          throw new Error("the client would retry the initialize");
        }
        this.error("tarvik client: couldn't create connection to server.", undefined, "force");
        throw new Error("Pending response rejected since connection got disposed");
      }
      if (clientBehaviour.failStart) {
        this.error("tarvik client: couldn't create connection to server.", undefined, "force");
        throw new Error("spawn EACCES");
      }
    }
    async stop() {
      stopped.push(this);
      this.error("Server process exited with code 0.", undefined, false);
    }
  }
  const vscode = {
    workspace: {
      getConfiguration: (section) => ({
        get: (key, fallback) => (section === "tarvik" && key in settings ? settings[key] : fallback),
      }),
      onDidChangeConfiguration: (listener) => listeners.push(listener),
    },
    commands: {
      registerCommand: (name, callback) => (commands[name] = callback),
      executeCommand: (...args) => executed.push(args),
    },
    window: {
      showErrorMessage: (message, ...items) => {
        errors.push({ message, items });
        return Promise.resolve(clientBehaviour.choose);
      },
      createOutputChannel: (name) => {
        const channel = { name, lines: [], appendLine: (line) => channel.lines.push(line) };
        channels.push(channel);
        return channel;
      },
    },
  };
  const original = Module._load;
  Module._load = function (request, parent, isMain) {
    if (request === "vscode") return vscode;
    if (request === "vscode-languageclient/node") return { CloseAction, LanguageClient };
    return original.call(this, request, parent, isMain);
  };
  const file = path.join(__dirname, "..", "extension.js");
  delete require.cache[require.resolve(file)];
  try {
    const extension = require(file);
    return { extension, started, stopped, listeners, commands, executed, errors, channels, closes };
  } finally {
    Module._load = original;
  }
}

const context = () => ({ subscriptions: [], extensionPath });
const settle = () => new Promise((resolve) => setImmediate(resolve));

test("the server: the setting, else the PATH, else the one inside the extension", () => {
  const { resolveServer } = load({}).extension;
  const bin = path.join(root, "bin");
  const plain = path.join(root, "plain");
  const cases = [
    // [tarvik.path, PATH, bundled, expected command or /problem/]
    ["", `${plain}${path.delimiter}${bin}`, bundled, onPath],
    ["  ", "", bundled, bundled],
    ["", plain, bundled, bundled],
    ["", "", undefined, /no tarvik executable on the PATH/],
    ["", "", path.join(root, "missing", "tarvik"), /no tarvik executable/],
    [` ${bundled} `, bin, bundled, bundled],
    [path.join(root, "missing"), bin, bundled, /tarvik\.path names ".*missing"/],
    [path.join(plain, "tarvik"), bin, bundled, /not an executable file/],
    [path.join(root, "bin"), "", bundled, /not an executable file/],
  ];
  for (const [setting, searchPath, inside, expected] of cases) {
    const result = resolveServer(setting, searchPath, inside);
    if (expected instanceof RegExp) {
      assert.strictEqual(result.command, undefined, `${setting} ${searchPath}`);
      assert.match(result.problem, expected);
    } else {
      assert.deepStrictEqual(result, { command: expected }, `${setting} ${searchPath}`);
    }
  }
});

test("starts the server for q and k documents, without arguments", async () => {
  const run = load({ path: bundled });
  await run.extension.activate(context());
  assert.strictEqual(run.started.length, 1);
  const client = run.started[0];
  assert.deepStrictEqual(client.serverOptions.run, { command: bundled });
  assert.deepStrictEqual(client.errorHandler.closed(), { action: 2 }, "a server that ends later is restarted");
  const languages = new Set(client.clientOptions.documentSelector.map((s) => s.language));
  assert.deepStrictEqual([...languages].sort(), ["k", "q"]);
  const manifest = require("../package.json");
  assert.deepStrictEqual(manifest.contributes.languages.map((l) => l.id).sort(), ["k", "q"]);
});

test("restarts share one output channel, and a stopped server's exit is not an error", async () => {
  const settings = { path: bundled };
  const run = load(settings);
  await run.extension.activate(context());
  settings.path = path.join(root, "missing");
  run.listeners[0]({ affectsConfiguration: (key) => key === "tarvik.path" });
  await settle();
  settings.path = onPath;
  run.listeners[0]({ affectsConfiguration: (key) => key === "tarvik.path" });
  await run.commands["tarvik.restart"]();
  run.listeners[0]({ affectsConfiguration: () => false });
  await settle();

  assert.deepStrictEqual(
    run.started.map((c) => c.serverOptions.run.command),
    [bundled, onPath, onPath],
    "the missing path starts nothing; other settings do not restart"
  );
  assert.strictEqual(run.stopped.length, 2);
  assert.strictEqual(run.channels.length, 1);
  assert.ok(run.started.every((c) => c.clientOptions.outputChannel === run.channels[0]));
  const exits = run.channels[0].lines.filter((l) => l.includes("exited with code 0"));
  assert.strictEqual(exits.length, 2);
  assert.ok(exits.every((l) => l.startsWith("[Info")), exits.join("\n"));
  assert.strictEqual(run.errors.length, 1, "one notification, for the missing path");
});

test("a server that cannot start gives one notification, whose button opens the setting", async () => {
  for (const [settings, behaviour, starts] of [
    [{ path: path.join(root, "missing") }, {}, 0],
    [{ path: bundled }, { failStart: true }, 1],
    [{ path: bundled }, { exitsWhileStarting: true }, 1],
  ]) {
    const run = load(settings, { ...behaviour, choose: "Open Settings" });
    await run.extension.activate(context());
    await settle();
    assert.strictEqual(run.started.length, starts);
    assert.strictEqual(run.errors.length, 1, JSON.stringify(run.errors));
    assert.match(run.errors[0].message, /tarvik\.path/);
    assert.deepStrictEqual(run.errors[0].items, ["Open Settings"]);
    assert.deepStrictEqual(run.executed, [["workbench.action.openSettings", "tarvik.path"]]);
    assert.ok(run.channels[0].lines.some((l) => l.startsWith("[Error") && l.includes("tarvik")));
    // A server that ends while starting is not started again, to fail again.
    assert.deepStrictEqual(run.closes, behaviour.exitsWhileStarting ? [{ action: 1, handled: true }] : []);
  }
});

test("the shipped server gets its executable bit back", async () => {
  fs.chmodSync(bundled, 0o644);
  const run = load({}, {});
  await run.extension.activate(context());
  assert.ok(fs.statSync(bundled).mode & 0o100);
});
