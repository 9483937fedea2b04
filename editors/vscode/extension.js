// VS Code client for tarvik, the q and k language server. The server is the executable named by
// the `tarvik.path` setting, else `tarvik` from the PATH, else the one shipped inside a platform
// package of the extension (server/tarvik); it speaks the Language Server Protocol over its
// standard input and output.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vscode = require("vscode");
const { CloseAction, LanguageClient } = require("vscode-languageclient/node");

const SERVER_NAME = process.platform === "win32" ? "tarvik.exe" : "tarvik";
const OPEN_SETTINGS = "Open Settings";

// Every client logs into this one channel, so restarts and repaired settings do not add channels.
let outputChannel;
let bundledServer;
let client;
// Starts and stops run one after another: a restart requested while one is under way waits.
let queue = Promise.resolve();

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch (_) {
    return false;
  }
}

function findOnPath(name, searchPath) {
  for (const dir of (searchPath || "").split(path.delimiter)) {
    if (dir !== "" && isExecutableFile(path.join(dir, name))) {
      return path.join(dir, name);
    }
  }
  return undefined;
}

// Which server to start: { command } when there is one, else { problem } saying why not. The
// setting wins even when it names nothing usable, so a wrong path is reported, not worked around.
function resolveServer(configured, searchPath, bundled) {
  const setting = (configured || "").trim();
  if (setting !== "") {
    return isExecutableFile(setting)
      ? { command: setting }
      : { problem: `tarvik.path names "${setting}", which is not an executable file.` };
  }
  const onPath = findOnPath(SERVER_NAME, searchPath);
  if (onPath) {
    return { command: onPath };
  }
  if (bundled && isExecutableFile(bundled)) {
    return { command: bundled };
  }
  return {
    problem: "no tarvik executable on the PATH and none inside this extension.",
  };
}

// The language client reports a failed start with notifications of its own, restarts a server
// that ends while starting, and logs the exit of a server it stopped as an error. A failed start
// is ours to report (once, with a way to the setting), restarting it would only repeat the
// failure, and a stopped server's exit is a normal end.
class TarvikClient extends LanguageClient {
  error(message, data, showNotification = true) {
    if (/^Server process exited with code 0\.$/.test(message)) {
      this.info(message, data, false);
      return;
    }
    super.error(message, data, this.quiet ? false : showNotification);
  }

  createDefaultErrorHandler(maxRestartCount) {
    const fallback = super.createDefaultErrorHandler(maxRestartCount);
    return {
      error: (...args) => fallback.error(...args),
      closed: () => {
        if (!this.quiet) {
          return fallback.closed();
        }
        // The server ended before it was up. Depending on when it ended, start() rejects, or
        // waits on for an answer that never comes: the start is ended from here too.
        if (this.endedWhileStarting) {
          this.endedWhileStarting();
        }
        return { action: CloseAction.DoNotRestart, handled: true };
      },
    };
  }
}

function createClient(command) {
  // No transport option: the client then starts the command without extra arguments and talks
  // to it over standard input and output.
  const serverOptions = { run: { command }, debug: { command } };
  const clientOptions = {
    documentSelector: [
      { scheme: "file", language: "q" },
      { scheme: "file", language: "k" },
      { scheme: "untitled", language: "q" },
      { scheme: "untitled", language: "k" },
    ],
    outputChannel,
    // Without it the client shows the error of a failed initialize itself.
    initializationFailedHandler: () => false,
  };
  const created = new TarvikClient("tarvik", "tarvik", serverOptions, clientOptions);
  // Reports this client's failed start once, however many ways the failure shows.
  let reported = false;
  created.reportFailure = (detail) => {
    if (!reported) {
      reported = true;
      reportStartFailure(`"${command}" did not start as a language server (${detail}).`);
    }
  };
  return created;
}

function reportStartFailure(reason) {
  outputChannel.appendLine(`[Error - ${new Date().toLocaleTimeString()}] ${reason}`);
  vscode.window
    .showErrorMessage(
      `tarvik: could not start the language server: ${reason} ` +
        "Set tarvik.path to the tarvik executable, or put tarvik on the PATH.",
      OPEN_SETTINGS
    )
    .then((choice) => {
      if (choice === OPEN_SETTINGS) {
        vscode.commands.executeCommand("workbench.action.openSettings", "tarvik.path");
      }
    });
}

async function start() {
  const configured = vscode.workspace.getConfiguration("tarvik").get("path", "");
  const server = resolveServer(configured, process.env.PATH, bundledServer);
  if (server.problem) {
    reportStartFailure(server.problem);
    return;
  }
  const started = createClient(server.command);
  client = started;
  // Quiet until the server is up; a client whose start failed stays quiet, as its failure has
  // been reported.
  started.quiet = true;
  const ended = new Promise((_, reject) => {
    started.endedWhileStarting = () => reject(new Error("the server ended while starting"));
  });
  ended.catch(() => {});
  try {
    await Promise.race([started.start(), ended]);
    started.quiet = false;
  } catch (error) {
    // A client stopped while it was starting (a restart) has failed no one.
    if (client === started) {
      client = undefined;
      started.reportFailure((error && error.message) || String(error));
    }
  }
}

async function stop() {
  if (client) {
    const old = client;
    client = undefined;
    try {
      await old.stop();
    } catch (_) {
      // A server that never started has nothing to stop.
    }
  }
}

function restart() {
  queue = queue.then(stop).then(start);
  return queue;
}

async function activate(context) {
  outputChannel = vscode.window.createOutputChannel("tarvik");
  bundledServer = path.join(context.extensionPath, "server", SERVER_NAME);
  try {
    // An install that dropped the executable bit would leave the shipped server unusable.
    if (fs.statSync(bundledServer).isFile() && !isExecutableFile(bundledServer)) {
      fs.chmodSync(bundledServer, 0o755);
    }
  } catch (_) {
    // No server inside this package: the PATH or the setting has to provide one.
  }
  context.subscriptions.push(
    outputChannel,
    vscode.commands.registerCommand("tarvik.restart", restart),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration("tarvik.path")) {
        restart();
      }
    })
  );
  queue = queue.then(start);
  await queue;
}

function deactivate() {
  queue = queue.then(stop);
  return queue;
}

module.exports = { activate, deactivate, resolveServer };
