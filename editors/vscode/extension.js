// VS Code client for tarvik, the q and k language server. The server is the `tarvik` executable
// from the PATH, or the one named by the `tarvik.path` setting; it speaks the Language Server
// Protocol over its standard input and output.
"use strict";

const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function serverCommand() {
  const configured = vscode.workspace.getConfiguration("tarvik").get("path", "");
  return configured && configured.trim() !== "" ? configured.trim() : "tarvik";
}

function createClient() {
  const command = serverCommand();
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
  };
  return new LanguageClient("tarvik", "tarvik", serverOptions, clientOptions);
}

async function start() {
  client = createClient();
  try {
    await client.start();
  } catch (error) {
    const command = serverCommand();
    vscode.window.showErrorMessage(
      `tarvik: could not start the language server "${command}" (${error.message || error}). ` +
        "Install tarvik on the PATH or set tarvik.path."
    );
  }
}

async function restart() {
  if (client) {
    const old = client;
    client = undefined;
    try {
      await old.stop();
    } catch (_) {
      // A server that never started has nothing to stop.
    }
  }
  await start();
}

async function activate(context) {
  context.subscriptions.push(
    vscode.commands.registerCommand("tarvik.restart", restart),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration("tarvik.path")) {
        restart();
      }
    })
  );
  await start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
