// The extension in a real VS Code: installs the platform package (the .vsix `make vsix` builds)
// into a fresh code-server profile, opens the workspace beside this file in Debian's headless
// Chromium, and checks through the page what a user sees: the language mode, diagnostics in the
// editor and the Problems panel, a hover, a jump into another file, completion, formatting, the
// restart command, and a wrong tarvik.path (one notification, no server, then repaired from the
// notification's button). No tarvik is on the PATH, so the server that runs is the one inside the
// package. Every wait is for a condition and has a bound; a failed check saves a screenshot.
//
// Environment: TARVIK_VSIX (the package), TARVIK_E2E_OUT (a scratch folder, emptied first),
// TARVIK_SCREENSHOT (where the screenshot of the editor with its diagnostics goes).
"use strict";

const assert = require("node:assert");
const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const repo = path.resolve(__dirname, "..", "..", "..");
const vsix = process.env.TARVIK_VSIX || path.join(repo, "build", "tarvik-linux-x64.vsix");
const out = process.env.TARVIK_E2E_OUT || path.join(repo, "build", "vscode-e2e");
const screenshot = process.env.TARVIK_SCREENSHOT || path.join(repo, "build", "vscode-e2e.png");
// Bounds, not delays: each is how long a condition may take on a loaded machine before the test
// gives up on it.
const STARTUP_MS = 180000;
const STEP_MS = 60000;

const log = (message) => process.stdout.write(`vscode e2e: ${message}\n`);

// ---- processes -------------------------------------------------------------------------------

// The processes below `root` (itself included) as { pid, exe }.
function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch (_) {
      // The process ended while we looked.
    }
  }
  const found = [];
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    let exe = "";
    try {
      exe = fs.readlinkSync(`/proc/${pid}/exe`);
    } catch (_) {
      // Ended, or a zombie.
    }
    found.push({ pid, exe });
    stack.push(...(children.get(pid) || []));
  }
  return found;
}

async function until(description, condition, timeoutMs = STEP_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out (${timeoutMs} ms) waiting for ${description}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// ---- set-up ----------------------------------------------------------------------------------

function prepare() {
  if (!fs.existsSync(vsix)) {
    throw new Error(`${vsix} is missing: run make vsix`);
  }
  fs.rmSync(out, { recursive: true, force: true });
  const dirs = {};
  for (const name of ["home", "data", "extensions", "chromium", "workspace"]) {
    dirs[name] = path.join(out, name);
    fs.mkdirSync(dirs[name], { recursive: true });
  }
  fs.cpSync(path.join(__dirname, "workspace"), dirs.workspace, { recursive: true });
  fs.mkdirSync(path.join(dirs.data, "User"), { recursive: true });
  // code-server reads these at start only; quiet everything that would pop up over the editor.
  const settings = {
    "workbench.startupEditor": "none",
    "workbench.tips.enabled": false,
    "workbench.enableExperiments": false,
    "workbench.welcomePage.walkthroughs.openOnInstall": false,
    "telemetry.telemetryLevel": "off",
    "update.mode": "none",
    "extensions.autoCheckUpdates": false,
    "extensions.autoUpdate": false,
    "extensions.ignoreRecommendations": true,
    "chat.commandCenter.enabled": false,
    "editor.minimap.enabled": false,
    "editor.quickSuggestions": { other: false, comments: false, strings: false },
    "files.autoSave": "off",
    "security.workspace.trust.enabled": false,
    "git.enabled": false,
    // No fading in: a screenshot shows widgets whole.
    "workbench.reduceMotion": "on",
    "workbench.colorTheme": "Default Dark Modern",
    "git.openRepositoryInParentFolders": "never",
  };
  fs.writeFileSync(path.join(dirs.data, "User", "settings.json"), JSON.stringify(settings, null, 2));
  fs.writeFileSync(path.join(out, "config.yaml"), "auth: none\ncert: false\n");
  return dirs;
}

// The PATH without any folder that holds a tarvik, so the packaged server is the one found.
function pathWithoutTarvik() {
  return (process.env.PATH || "")
    .split(path.delimiter)
    .filter((dir) => dir && !fs.existsSync(path.join(dir, "tarvik")))
    .join(path.delimiter);
}

function codeServerEnv(dirs) {
  const env = { ...process.env };
  for (const key of Object.keys(env)) {
    if (key.startsWith("VSCODE_") || key.startsWith("XDG_") || key.startsWith("TARVIK_")) delete env[key];
  }
  return {
    ...env,
    HOME: dirs.home,
    PATH: pathWithoutTarvik(),
    // Without it, code-server gives the extension host the PATH of a login shell.
    VSCODE_CLI: "1",
  };
}

function codeServerArgs(codeServer, dirs) {
  return [
    codeServer,
    "--config", path.join(out, "config.yaml"),
    "--user-data-dir", dirs.data,
    "--extensions-dir", dirs.extensions,
    "--disable-telemetry",
    "--disable-update-check",
    "--disable-workspace-trust",
    "--disable-getting-started-override",
  ];
}

function installExtension(codeServer, dirs) {
  const output = execFileSync(
    process.execPath,
    [...codeServerArgs(codeServer, dirs), "--install-extension", vsix],
    { env: codeServerEnv(dirs), encoding: "utf8", timeout: STARTUP_MS, stdio: ["ignore", "pipe", "pipe"] }
  );
  log(output.trim().split("\n").pop());
  const installed = fs.readdirSync(dirs.extensions).filter((d) => d.startsWith("tarvik."));
  assert.strictEqual(installed.length, 1, `one tarvik extension installed: ${installed}`);
  const server = path.join(dirs.extensions, installed[0], "server", "tarvik");
  assert.ok(fs.existsSync(server), `the package carries the server (${server})`);
  // As /proc/PID/exe names it.
  return fs.realpathSync(server);
}

function startCodeServer(codeServer, dirs) {
  const child = spawn(
    process.execPath,
    [...codeServerArgs(codeServer, dirs), "--bind-addr", "127.0.0.1:0", "--ignore-last-opened", dirs.workspace],
    { env: codeServerEnv(dirs), stdio: ["ignore", "pipe", "pipe"] }
  );
  const logFile = fs.createWriteStream(path.join(out, "code-server.log"));
  child.stdout.pipe(logFile);
  child.stderr.pipe(logFile);
  const address = new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`code-server did not listen within ${STARTUP_MS} ms`)), STARTUP_MS);
    const look = (chunk) => {
      text += chunk;
      const match = /HTTP server listening on (http:\/\/[\d.]+:\d+)\//.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`code-server exited with ${code}; see ${path.join(out, "code-server.log")}`));
    });
  });
  return { child, address };
}

function chromiumExecutable() {
  // Debian's /usr/bin/chromium is a wrapper script that adds flags from /etc/chromium.d.
  for (const candidate of ["/usr/lib/chromium/chromium", "/usr/bin/chromium"]) {
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error("chromium is missing: run scripts/bootstrap.sh --test");
}

// ---- the page --------------------------------------------------------------------------------

class Workbench {
  constructor(page) {
    this.page = page;
  }

  async waitFor(description, fn, arg, timeout = STEP_MS) {
    try {
      return await this.page.waitForFunction(fn, { timeout, polling: 100 }, arg);
    } catch (error) {
      throw new Error(`timed out (${timeout} ms) waiting for ${description}: ${error.message}`);
    }
  }

  text(selector) {
    return this.page.evaluate((s) => {
      const element = document.querySelector(s);
      return element ? element.innerText : "";
    }, selector);
  }

  // Runs a command from the command palette, by its title. A command that asks for more input
  // (`opensInput`) leaves the quick input open, in another mode than the palette's ">".
  async command(title, { opensInput = false } = {}) {
    await this.page.keyboard.press("F1");
    await this.waitFor(
      "the command palette",
      () => {
        const input = document.querySelector(".quick-input-widget .quick-input-box input");
        return input && input.offsetParent !== null && input.value.startsWith(">") && document.activeElement === input;
      }
    );
    await this.page.keyboard.type(title);
    // The palette may rank other commands first ("Trigger Inline Suggestion"): move the focus to
    // the row whose label is the title, with the keyboard, as the mouse would open tooltips or
    // close a hover where it rests.
    await this.waitFor(
      `the command "${title}" in the palette`,
      (wanted) =>
        [...document.querySelectorAll(".quick-input-widget .monaco-list-row .label-name")].some(
          (label) => label.textContent.trim() === wanted
        ),
      title
    );
    const focused = () =>
      this.page.evaluate(() => {
        const row = document.querySelector(".quick-input-widget .monaco-list-row.focused");
        const label = row && row.querySelector(".label-name");
        return row ? `${row.getAttribute("data-index")} ${label ? label.textContent.trim() : ""}` : "";
      });
    for (let step = 0; ; step++) {
      const now = await focused();
      if (now.endsWith(` ${title}`)) break;
      if (step === 20) throw new Error(`"${title}" is not among the first rows of the palette`);
      await this.page.keyboard.press("ArrowDown");
      await until("the palette's focus to move", async () => (await focused()) !== now);
    }
    await this.page.keyboard.press("Enter");
    if (opensInput) {
      await this.waitFor(`the input of "${title}"`, () => {
        const input = document.querySelector(".quick-input-widget .quick-input-box input");
        return input && input.offsetParent !== null && !input.value.startsWith(">");
      });
      return;
    }
    await this.waitFor("the palette to close", () => {
      const widget = document.querySelector(".quick-input-widget");
      return !widget || widget.style.display === "none" || widget.offsetParent === null;
    });
  }

  // Opens a workspace file with Quick Open and waits until it is the active tab.
  async open(relative) {
    const name = path.basename(relative);
    await this.command("Go to File...", { opensInput: true });
    await this.page.keyboard.type(relative);
    await this.waitFor(
      `${relative} in Quick Open`,
      (wanted) => {
        const row = document.querySelector(".quick-input-widget .monaco-list-row.focused");
        return row && row.innerText.includes(wanted);
      },
      name
    );
    await this.page.keyboard.press("Enter");
    await this.waitFor(
      `${name} as the active editor`,
      (wanted) => {
        const tab = document.querySelector(".tabs-container .tab.active .label-name");
        return tab && tab.textContent.trim() === wanted && document.activeElement && document.activeElement.closest(".monaco-editor");
      },
      name
    );
  }

  // Moves the cursor with Go to Line/Column (line and column from 1).
  async goTo(line, column) {
    await this.command("Go to Line/Column...", { opensInput: true });
    await this.page.keyboard.type(`${line}:${column}`);
    await this.page.keyboard.press("Enter");
    await this.waitFor(
      `the cursor at ${line}:${column}`,
      (wanted) => {
        const item = document.getElementById("status.editor.selection");
        return item && item.innerText.trim() === wanted;
      },
      `Ln ${line}, Col ${column}`
    );
  }

  languageMode() {
    return this.page.evaluate(() => {
      const item = document.getElementById("status.editor.mode");
      return item ? item.innerText.trim() : "";
    });
  }

  // The text of the view shown in the bottom panel.
  panelText() {
    return this.text(".part.panel .content");
  }

  notifications() {
    return this.page.evaluate(() =>
      [...document.querySelectorAll(".notifications-toasts .notification-toast .notification-list-item")].map((item) => ({
        message: item.querySelector(".notification-list-item-message").innerText,
        buttons: [...item.querySelectorAll(".notification-list-item-buttons-container .monaco-button")].map((b) =>
          b.innerText.trim()
        ),
      }))
    );
  }

  // The channels the Output view offers.
  async outputChannels() {
    await this.command("Output: Focus on Output View");
    const handle = await this.waitFor("the Output view's channel list", () => {
      const select = document.querySelector(".part.panel select.monaco-select-box");
      return select && select.options.length > 0 ? select : null;
    });
    return handle.evaluate((select) => [...select.options].map((o) => o.text));
  }
}

// ---- the test --------------------------------------------------------------------------------

async function main() {
  const started = Date.now();
  const deps = execFileSync(path.join(repo, "scripts", "install-vscode-e2e.sh"), {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "inherit"],
  }).trim().split("\n").pop();
  const codeServer = path.join(deps, "node_modules", "code-server", "out", "node", "entry.js");
  const puppeteer = require(path.join(deps, "node_modules", "puppeteer-core"));

  const dirs = prepare();
  const bundledServer = installExtension(codeServer, dirs);
  const { child, address } = startCodeServer(codeServer, dirs);
  let browser;
  let page;
  const servers = () => descendants(child.pid).filter((p) => path.basename(p.exe) === "tarvik");
  try {
    const url = await address;
    log(`code-server at ${url}`);
    browser = await puppeteer.launch({
      executablePath: chromiumExecutable(),
      headless: true,
      userDataDir: dirs.chromium,
      defaultViewport: { width: 1280, height: 800 },
      protocolTimeout: STARTUP_MS,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--disable-dev-shm-usage",
      ],
    });
    page = await browser.newPage();
    const bench = new Workbench(page);
    await page.goto(`${url}/?folder=${encodeURIComponent(dirs.workspace)}`, { timeout: STARTUP_MS });
    await bench.waitFor(
      "the workbench with the workspace's files",
      () => document.querySelector(".explorer-folders-view .monaco-list-row") !== null,
      undefined,
      STARTUP_MS
    );

    // The language, and the server the package carries (no tarvik is on the PATH).
    await bench.open("main.q");
    await until("the language mode q", async () => (await bench.languageMode()) === "q");
    const first = await until("a tarvik server process", () => servers()[0]);
    assert.strictEqual(first.exe, bundledServer, "the server that runs is the one in the package");
    log(`language mode q, server ${first.exe}`);

    // Diagnostics: a squiggle in the editor and the message in the Problems panel.
    await bench.waitFor("a warning squiggle in main.q", () =>
      document.querySelector(".editor-instance .monaco-editor .squiggly-warning")
    );
    await bench.command("View: Focus Problems (Errors, Warnings, Infos)");
    await until("the diagnostic in the Problems panel", async () =>
      (await bench.panelText()).includes("cannot find name 'nowhere'")
    );
    await bench.open("broken.q");
    await bench.waitFor("an error squiggle in broken.q", () =>
      document.querySelector(".editor-instance .monaco-editor .squiggly-error")
    );
    await until("the syntax error in the Problems panel", async () =>
      /broken\.q[\s\S]*Unexpected use of \]/.test(await bench.panelText())
    );
    await bench.open("main.q");
    await bench.waitFor("the warning squiggle shown again", () =>
      document.querySelector(".editor-instance .monaco-editor .squiggly-warning")
    );
    log("diagnostics in the editor and the Problems panel");

    // Hover on the built-in count (line 4, n:count prices); the screenshot shows it with the
    // diagnostics.
    await bench.goTo(4, 4);
    await bench.command("Show or Focus Hover");
    await until("the hover of count", async () => /count items/.test(await bench.text(".monaco-editor .monaco-hover:not(.hidden)")));
    await bench.waitFor("the hover faded in", () => {
      let opacity = 1;
      for (let e = document.querySelector(".monaco-editor .monaco-hover:not(.hidden)"); e; e = e.parentElement) {
        opacity *= Number(getComputedStyle(e).opacity);
      }
      return opacity === 1;
    });
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot });
    await page.keyboard.press("Escape");
    log(`hover on count; screenshot at ${screenshot}`);

    // Go to definition: .stats.mean is defined in lib/stats.q, line 2.
    await bench.goTo(3, 5);
    await bench.command("Go to Definition");
    await bench.waitFor("lib/stats.q as the active editor", () => {
      const tab = document.querySelector(".tabs-container .tab.active .label-name");
      return tab && tab.textContent.trim() === "stats.q";
    });
    await until("the cursor on line 2 of stats.q", async () =>
      /^Ln 2, Col \d+/.test((await bench.text('[id="status.editor.selection"]')).trim())
    );
    log("definition in lib/stats.q");

    // Completion after `.stats.` offers the helpers of the other file.
    await bench.open("main.q");
    await bench.goTo(5, 21);
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("z:.stats.sc");
    await bench.command("Trigger Suggest");
    await until("the completion .stats.scale", async () =>
      (await bench.text(".editor-widget.suggest-widget.visible")).includes("stats.scale")
    );
    await page.keyboard.press("Escape");
    await bench.command("File: Revert File");
    log("completion of .stats.scale");

    // Formatting rewrites fmt.q in the server's layout.
    await bench.open("fmt.q");
    await bench.command("Format Document");
    await until("fmt.q formatted", async () =>
      (await bench.text(".editor-instance .monaco-editor .view-lines")).replace(/\u00a0/g, " ").includes("g: {[a]")
    );
    await bench.command("File: Revert File");
    log("formatting");

    // Restart: a new server process replaces the old one and answers again.
    await bench.open("main.q");
    await bench.command("tarvik: Restart the language server");
    const second = await until("a new server process after the restart", () => {
      const now = servers();
      return now.length === 1 && now[0].pid !== first.pid ? now[0] : null;
    });
    assert.strictEqual(second.exe, bundledServer);
    await bench.goTo(4, 4);
    await bench.command("Show or Focus Hover");
    await until("the hover after the restart", async () =>
      /count items/.test(await bench.text(".monaco-editor .monaco-hover:not(.hidden)"))
    );
    await page.keyboard.press("Escape");
    log("restart");

    // A wrong tarvik.path, typed into the Settings editor: one notification, no server.
    await bench.command("Preferences: Open User Settings");
    await page.keyboard.type("tarvik.path");
    const input = await bench.waitFor("the tarvik.path setting", () =>
      document.querySelector('.settings-editor .setting-item-contents[data-key="tarvik.path"] input') ||
      [...document.querySelectorAll(".settings-editor .setting-item-contents")]
        .find((item) => /Path/.test(item.querySelector(".setting-item-label")?.innerText || "") &&
          /tarvik/i.test(item.querySelector(".setting-item-category")?.innerText || ""))
        ?.querySelector("input")
    );
    await input.click();
    // One input event, so the setting changes once, not once per character.
    await page.keyboard.sendCharacter("/nonexistent/tarvik");
    const notes = await until("one notification about the server", async () => {
      const now = (await bench.notifications()).filter((n) => /tarvik/.test(n.message));
      return now.length > 0 ? now : null;
    });
    await until("no server process", () => servers().length === 0);
    assert.strictEqual(notes.length, 1, JSON.stringify(notes));
    assert.match(notes[0].message, /\/nonexistent\/tarvik/);
    assert.deepStrictEqual(notes[0].buttons, ["Open Settings"]);
    log(`wrong path: "${notes[0].message}"`);

    // The button leads to the setting; clearing it brings the packaged server back.
    await page.evaluate(() => {
      const item = [...document.querySelectorAll(".notifications-toasts .notification-list-item")]
        .find((i) => /tarvik/.test(i.innerText));
      [...item.querySelectorAll(".monaco-button")].find((b) => b.innerText.trim() === "Open Settings").click();
    });
    const again = await bench.waitFor("the Settings editor showing tarvik.path", () =>
      [...document.querySelectorAll(".settings-editor .setting-item-contents")]
        .find((item) => (item.querySelector("input")?.value || "") === "/nonexistent/tarvik")
        ?.querySelector("input")
    );
    await again.click({ count: 3 });
    await page.keyboard.press("Backspace");
    const third = await until("the server back after the repair", () => servers()[0]);
    assert.strictEqual(third.exe, bundledServer);
    const remaining = (await bench.notifications()).filter((n) => /tarvik/.test(n.message));
    assert.ok(remaining.length <= 1, `no further notification: ${JSON.stringify(remaining)}`);
    log("repaired from the notification's button");

    // An executable that is no server (/bin/false ends at once): one notification again, from
    // us, not the client's own about the connection, and no restarts.
    await bench.command("Notifications: Clear All Notifications");
    await bench.waitFor("no notification", () => !document.querySelector(".notifications-toasts .notification-toast"));
    await again.click();
    await page.keyboard.sendCharacter("/bin/false");
    const failed = await until("the notification about /bin/false", async () => {
      const now = await bench.notifications();
      return now.some((n) => n.message.includes("/bin/false")) ? now : null;
    });
    assert.strictEqual(failed.length, 1, JSON.stringify(failed));
    assert.deepStrictEqual(failed[0].buttons, ["Open Settings"]);
    await until("no server process", () => servers().length === 0);
    log(`not a server: "${failed[0].message}"`);
    await again.click({ count: 3 });
    await page.keyboard.press("Backspace");
    await until("the server back", () => servers()[0]);
    const after = await bench.notifications();
    assert.strictEqual(after.length, 1, `no further notification: ${JSON.stringify(after)}`);

    // One output channel for all of it: two starts, a restart, the wrong path and the repair.
    const channels = await bench.outputChannels();
    assert.deepStrictEqual(channels.filter((c) => /tarvik/i.test(c)), ["tarvik"], channels.join(", "));
    log("one tarvik output channel");
    log(`passed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } catch (error) {
    if (page) {
      const failure = path.join(out, "failure.png");
      await page.screenshot({ path: failure }).catch(() => {});
      log(`failure screenshot at ${failure}`);
    }
    throw error;
  } finally {
    if (browser) await browser.close().catch(() => {});
    child.kill("SIGTERM");
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    process.stderr.write(`vscode e2e: FAILED: ${error.stack || error}\n`);
    process.exit(1);
  }
);
