#!/usr/bin/env python3
"""Writes q.tmLanguage.json and k.tmLanguage.json, the TextMate grammars of the VS Code extension.

The built-in word lists come from the tree-sitter grammars (the strings of their
reserved_identifier rule), so the colouring of the two stays in step. Run it after changing a
grammar's keyword list:  python3 editors/vscode/syntaxes/generate.py
"""
import json
import pathlib

here = pathlib.Path(__file__).resolve().parent
grammars = here.parent.parent.parent / "grammars"


def reserved_words(lang):
    rules = json.loads((grammars / lang / "src" / "grammar.json").read_text())["rules"]
    words, pending = [], [rules["reserved_identifier"]]
    while pending:
        rule = pending.pop()
        if rule["type"] == "STRING":
            words.append(rule["value"])
        pending += rule.get("members", [])
        if "content" in rule:
            pending.append(rule["content"])
    # Longest first, so that an alternation never stops at a shorter prefix.
    return sorted(words, key=lambda w: (-len(w), w))


def grammar(lang):
    q = lang == "q"
    word = r"[A-Za-z0-9_]" if q else r"[A-Za-z0-9]"
    before = r"(?<![A-Za-z0-9_.])"
    repo = {}
    repo["comments"] = {"patterns": [
        # A "/" line opens a block comment that a "\" line closes; a "\" line outside a block
        # comments out the rest of the file.
        {"name": f"comment.block.{lang}", "begin": r"^/\s*$", "end": r"^\\\s*$"},
        {"name": f"comment.block.{lang}", "begin": r"^\\\s*$", "end": r"(?!)"},
        {"name": f"comment.line.{lang}", "match": r"^/.*$"},
        {"name": f"comment.line.{lang}", "match": r"(?<=[ \t])/.*$"},
    ]}
    repo["directives"] = {"patterns": [
        {"match": r"^(\\d)[ \t]+(\.[A-Za-z][A-Za-z0-9_.]*)",
         "captures": {"1": {"name": f"keyword.other.directive.{lang}"},
                      "2": {"name": f"entity.name.namespace.{lang}"}}},
        {"name": f"keyword.other.directive.{lang}", "match": r"^\\[A-Za-z_0-9].*$"},
        # A line of another language (k), p), q), s)) is copied verbatim, like a command.
        {"name": f"keyword.other.directive.embedded.{lang}", "match": r"^[kpqs]\).*$"},
    ]}
    repo["strings"] = {
        "name": f"string.quoted.double.{lang}", "begin": '"', "end": '"',
        "beginCaptures": {"0": {"name": f"punctuation.definition.string.begin.{lang}"}},
        "endCaptures": {"0": {"name": f"punctuation.definition.string.end.{lang}"}},
        "patterns": [{"name": f"constant.character.escape.{lang}",
                      "match": r'\\(?:["\\nrt|]|[0-7]{1,3})'}],
    }
    symbols = [{"name": f"constant.other.symbol.{lang}",
                "match": r"`(?::[A-Za-z0-9_.:]*(?:/[A-Za-z0-9_./:]*)?|[A-Za-z0-9_.][A-Za-z0-9_.:]*)?"}]
    if not q:
        # k's conversion functions look like symbols.
        symbols.insert(0, {"name": "support.function.system.k",
                           "match": r"`(?:csv|js|nv)\??(?![A-Za-z0-9_.:])"})
    repo["symbols"] = {"patterns": symbols}
    date = r"[12][0-9]{3}\.(?:0[1-9]|1[0-2])\.(?:0[1-9]|[12][0-9]|3[01])"
    clock = r"(?:[0-9]{2}(?::[0-9]{2}(?::[0-9]{2}(?:\.[0-9]*)?)?)?)?"
    temporal = [
        date + r"(?:[DT]" + clock + r"[pz]?|[pz])?",
        r"[12][0-9]{3}\.(?:0[1-9]|1[0-2])m",
        r"-?[0-9]+D" + clock + "n?",
        r"-?(?:[01][0-9]|2[0-4]):[0-5][0-9](?::[0-5][0-9](?:\.[0-9]{0,3})?)?",
    ]
    numbers = [
        r"0x[0-9A-Fa-f]+", r"[01]+b", r"0N[ghijdmnpztuv]?", r"-?0W[hijdmnptuv]?", r"0n[ef]?",
        r"-?0w[efz]?", r"-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:e[+-]?[0-9]+)?[efhij]?",
    ]
    after = r"(?![A-Za-z0-9_])"
    repo["numbers"] = {"patterns": [
        {"name": f"constant.numeric.temporal.{lang}", "match": before + "(?:" + "|".join(temporal) + ")" + after},
        {"name": f"constant.numeric.{lang}", "match": before + "(?:" + "|".join(numbers) + ")" + after},
    ]}
    keywords = []
    if q:
        keywords.append({"name": "keyword.control.import.q", "match": r"^import(?=\s*\{)"})
        keywords.append({"name": "keyword.control.q", "match": before + r"(?:if|do|while)(?=\[)"})
    query = ["select", "exec", "update", "delete", "by", "from", "where"]
    if not q:
        query.remove("exec")
    keywords.append({"name": f"keyword.other.query.{lang}",
                     "match": before + "(?:" + "|".join(query) + f")(?!{word})"})
    keywords.append({"name": f"support.function.builtin.{lang}",
                     "match": before + "(?:" + "|".join(reserved_words(lang)) + f")(?!{word})"})
    if q:
        keywords.append({"name": "support.function.system.q",
                         "match": r"(?<![A-Za-z0-9_])\.[Qhjz]\.[A-Za-z0-9_]+|-[0-9]+!|(?<![0-9])[0-2]:(?!:)"})
    else:
        keywords.append({"name": "support.function.system.k",
                         "match": r"(?<![A-Za-z0-9])\.z\.[A-Za-z]+|(?<![0-9])[0-5]:(?!:)"})
    repo["keywords"] = {"patterns": keywords}
    repo["functions"] = {"patterns": [
        {"begin": r"(\{)\s*(\[)", "end": r"\]",
         "beginCaptures": {"1": {"name": f"punctuation.section.function.begin.{lang}"},
                           "2": {"name": f"punctuation.section.parameters.begin.{lang}"}},
         "endCaptures": {"0": {"name": f"punctuation.section.parameters.end.{lang}"}},
         "patterns": [{"name": f"variable.parameter.{lang}", "match": f"[A-Za-z]{word}*"},
                      {"name": f"punctuation.separator.{lang}", "match": ";"}]},
        {"match": before + r"(\.?[A-Za-z][A-Za-z0-9_.]*)\s*(:)(?=\s*\{)",
         "captures": {"1": {"name": f"entity.name.function.{lang}"},
                      "2": {"name": f"keyword.operator.assignment.{lang}"}}},
    ]}
    repo["identifiers"] = {"patterns": [
        {"name": f"variable.language.implicit.{lang}", "match": before + f"[xyz](?!{word})"},
        {"name": f"variable.other.{lang}", "match": rf"\.?[A-Za-z]{word}*(?:\.{word}+)*"},
    ]}
    repo["operators"] = {"patterns": [
        {"name": f"keyword.operator.iterator.{lang}", "match": r"['/\\]:?"},
        {"name": f"keyword.operator.{lang}", "match": r"[-+*%!@#$^&|=<>~,?_.:]"},
        {"name": f"punctuation.separator.{lang}", "match": ";"},
        {"name": f"punctuation.bracket.{lang}", "match": r"[\[\](){}]"},
    ]}
    order = ["comments", "directives", "strings", "symbols", "numbers", "functions", "keywords",
             "identifiers", "operators"]
    return {
        "name": lang,
        "scopeName": f"source.{lang}",
        "fileTypes": [lang],
        "patterns": [{"include": "#" + name} for name in order],
        "repository": repo,
    }


for lang in ("q", "k"):
    text = json.dumps(grammar(lang), indent=2) + "\n"
    (here / f"{lang}.tmLanguage.json").write_text(text)
