// Tokenizes q and k snippets with the extension's TextMate grammars through the same engine VS
// Code uses (vscode-textmate on Oniguruma) and checks the scope of chosen tokens.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const oniguruma = require("vscode-oniguruma");
const textmate = require("vscode-textmate");

const syntaxes = path.join(__dirname, "..", "syntaxes");

async function registry() {
  const wasm = fs.readFileSync(require.resolve("vscode-oniguruma/release/onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  return new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scopeName) => {
      const file = path.join(syntaxes, `${scopeName.replace("source.", "")}.tmLanguage.json`);
      return textmate.parseRawGrammar(fs.readFileSync(file, "utf8"), file);
    },
  });
}

// The scopes of the token holding the `occurrence`-th `token` of `source`, or null.
function scopesAt(grammar, source, token, occurrence) {
  let ruleStack = textmate.INITIAL;
  let seen = 0;
  for (const line of source.split("\n")) {
    const result = grammar.tokenizeLine(line, ruleStack);
    ruleStack = result.ruleStack;
    let from = 0;
    for (;;) {
      const at = line.indexOf(token, from);
      if (at < 0) break;
      seen += 1;
      if (seen === occurrence) {
        const hit = result.tokens.find((t) => t.startIndex <= at && at < t.endIndex);
        return hit.scopes;
      }
      from = at + 1;
    }
  }
  return null;
}

const cases = [
  ["q", "r:select a,b by c from t where d>1", "select", 1, "keyword.other.query.q"],
  ["q", "a:x where y", "x", 1, "variable.language.implicit.q"],
  ["q", "a:count x", "count", 1, "support.function.builtin.q"],
  ["q", "a:counts", "counts", 1, "variable.other.q"],
  ["q", "s:`abc`de", "`de", 1, "constant.other.symbol.q"],
  ["q", "h:`:dir/f.txt", "`:dir/f.txt", 1, "constant.other.symbol.q"],
  ["q", "d:2024.01.02D10:00:00", "2024.01.02D10:00:00", 1, "constant.numeric.temporal.q"],
  ["q", "t:12:30:00.000", "12:30:00.000", 1, "constant.numeric.temporal.q"],
  ["q", "n:-1.5e10 0x0f 101b 0Nd", "0x0f", 1, "constant.numeric.q"],
  ["q", 'n:"a\\tb"', "\\t", 1, "constant.character.escape.q"],
  ["q", 'n:"a/b"', "/b", 1, "string.quoted.double.q"],
  ["q", "f:{[a;b] a+b}", "a", 1, "variable.parameter.q"],
  ["q", "f:{[a;b] a+b}", "f", 1, "entity.name.function.q"],
  ["q", "a:1 / total", "/ total", 1, "comment.line.q"],
  ["q", "a:f/x", "/", 1, "keyword.operator.iterator.q"],
  ["q", "/\nblock\n\\\na:1", "block", 1, "comment.block.q"],
  ["q", "/\nblock\n\\\na:1", "a", 1, "variable.other.q"],
  ["q", "a:1\n\\\nrest of file", "rest", 1, "comment.block.q"],
  ["q", "\\l lib.q", "\\l", 1, "keyword.other.directive.q"],
  ["q", "\\d .ns", ".ns", 1, "entity.name.namespace.q"],
  ["q", "if[a;b:1]", "if", 1, "keyword.control.q"],
  ["q", "k){x+y}\na:1", "x+y", 1, "keyword.other.directive.embedded.q"],
  ["q", "k){x+y}\na:1", "a", 1, "variable.other.q"],
  ["q", "t:.z.p+.Q.en", ".Q.en", 1, "support.function.system.q"],
  ["k", "m:sqr dot 2", "dot", 1, "support.function.builtin.k"],
  ["k", "c:`csv", "`csv", 1, "support.function.system.k"],
  ["k", "d:.z.d", ".z.d", 1, "support.function.system.k"],
  ["k", "a:1 / note", "/ note", 1, "comment.line.k"],
];

test("TextMate grammars colour chosen tokens", async () => {
  const reg = await registry();
  const grammars = { q: await reg.loadGrammar("source.q"), k: await reg.loadGrammar("source.k") };
  for (const [lang, source, token, occurrence, scope] of cases) {
    const scopes = scopesAt(grammars[lang], source, token, occurrence);
    assert.ok(scopes, `${lang}: ${JSON.stringify(source)} has no ${token}`);
    assert.ok(scopes.includes(scope), `${lang}: ${JSON.stringify(source)}: ${token} has ${scopes.join(" ")}, not ${scope}`);
  }
});

test("the builtin word list is the grammar's keyword list", () => {
  for (const lang of ["q", "k"]) {
    const grammar = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "..", "grammars", lang, "src", "grammar.json"), "utf8"));
    const words = [];
    const pending = [grammar.rules.reserved_identifier];
    while (pending.length) {
      const rule = pending.pop();
      if (rule.type === "STRING") words.push(rule.value);
      pending.push(...(rule.members || []));
      if (rule.content) pending.push(rule.content);
    }
    const tm = JSON.parse(fs.readFileSync(path.join(syntaxes, `${lang}.tmLanguage.json`), "utf8"));
    const builtin = tm.repository.keywords.patterns.find((p) => p.name === `support.function.builtin.${lang}`);
    const listed = builtin.match.match(/\(\?:([^)]*)\)/)[1].split("|");
    assert.deepStrictEqual([...listed].sort(), [...words].sort(), `${lang}: run syntaxes/generate.py`);
  }
});
