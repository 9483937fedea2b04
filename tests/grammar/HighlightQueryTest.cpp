// The highlight and locals queries shipped with the grammars (grammars/<lang>/queries/*.scm, as
// declared in tree-sitter.json), evaluated the way Neovim, Helix and the tree-sitter CLI evaluate
// them: the innermost captured node colours a token, the last pattern wins on one node, and a
// local reference takes the colour of the definition it resolves to (CLI and Helix).
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/TreeText.h"

namespace tarvik::grammar_test {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir{TARVIK_SOURCE_DIR};

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct QueryDeleter {
  void operator()(TSQuery *query) const { ts_query_delete(query); }
};
struct CursorDeleter {
  void operator()(TSQueryCursor *cursor) const { ts_query_cursor_delete(cursor); }
};
using QueryPtr = std::unique_ptr<TSQuery, QueryDeleter>;
using CursorPtr = std::unique_ptr<TSQueryCursor, CursorDeleter>;

// The query file a grammar declares in its tree-sitter.json under `key` ("highlights", "locals").
fs::path declared_query(const std::string &language, const std::string &key) {
  fs::path dir = source_dir / "grammars" / language;
  auto config = nlohmann::json::parse(read_text(dir / "tree-sitter.json"));
  const auto &grammar = config.at("grammars").at(0);
  if (!grammar.contains(key))
    return {};
  const auto &entry = grammar.at(key);
  return dir / (entry.is_array() ? entry.at(0).get<std::string>() : entry.get<std::string>());
}

// One text predicate of a pattern: `op` applied to a capture and its arguments.
struct Predicate {
  std::string op; // eq? or any-of?, possibly prefixed by "not-"
  uint32_t capture = 0;
  std::vector<std::string> args;
};

struct Pattern {
  std::vector<Predicate> predicates;
  std::map<std::string, std::string> properties; // from #set!
};

// A compiled query with its predicates decoded. Only predicates every editor understands are
// accepted, and of those only the ones our queries use (eq?, any-of?); anything else is reported
// as a failure, to be taught to this evaluator when a query needs it.
struct Query {
  QueryPtr query;
  std::vector<Pattern> patterns;
  std::vector<std::string> capture_names;

  static Query compile(const TSLanguage *language, const std::string &source,
                       const std::string &label) {
    Query result;
    uint32_t error_offset = 0;
    TSQueryError error_type = TSQueryErrorNone;
    result.query.reset(ts_query_new(language, source.data(), static_cast<uint32_t>(source.size()),
                                    &error_offset, &error_type));
    if (!result.query) {
      size_t line =
          static_cast<size_t>(std::count(source.begin(), source.begin() + error_offset, '\n')) + 1;
      ADD_FAILURE() << label << ": query error " << static_cast<int>(error_type) << " at line "
                    << line << ": " << source.substr(error_offset, 40);
      return result;
    }
    TSQuery *q = result.query.get();
    for (uint32_t i = 0; i < ts_query_capture_count(q); ++i) {
      uint32_t length = 0;
      const char *name = ts_query_capture_name_for_id(q, i, &length);
      result.capture_names.emplace_back(name, length);
    }
    for (uint32_t p = 0; p < ts_query_pattern_count(q); ++p) {
      Pattern pattern;
      uint32_t count = 0;
      const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(q, p, &count);
      std::vector<TSQueryPredicateStep> current;
      for (uint32_t s = 0; s < count; ++s) {
        if (steps[s].type != TSQueryPredicateStepTypeDone) {
          current.push_back(steps[s]);
          continue;
        }
        auto text = [&](const TSQueryPredicateStep &step) {
          uint32_t length = 0;
          const char *value = ts_query_string_value_for_id(q, step.value_id, &length);
          return std::string(value, length);
        };
        std::string op = text(current.at(0));
        if (op == "set!") {
          std::string key = current.size() > 1 ? text(current[1]) : "";
          std::string value = current.size() > 2 ? text(current[2]) : "";
          pattern.properties[key] = value;
        } else if (op == "eq?" || op == "not-eq?" || op == "any-of?" || op == "not-any-of?") {
          Predicate predicate{op, 0, {}};
          EXPECT_GE(current.size(), 3u) << label << ": " << op << " needs a capture and a value";
          EXPECT_EQ(current.at(1).type, TSQueryPredicateStepTypeCapture) << label << ": " << op;
          predicate.capture = current.at(1).value_id;
          for (size_t a = 2; a < current.size(); ++a) {
            EXPECT_EQ(current[a].type, TSQueryPredicateStepTypeString)
                << label << ": " << op << " compares with literal strings only";
            predicate.args.push_back(text(current[a]));
          }
          pattern.predicates.push_back(std::move(predicate));
        } else {
          ADD_FAILURE() << label << ": predicate #" << op << " is not understood by every editor";
        }
        current.clear();
      }
      result.patterns.push_back(std::move(pattern));
    }
    return result;
  }

  bool accepts(const TSQueryMatch &match, std::string_view source) const {
    for (const auto &predicate : patterns.at(match.pattern_index).predicates) {
      bool negated = predicate.op.starts_with("not-");
      std::string_view op = negated ? std::string_view(predicate.op).substr(4) : predicate.op;
      for (uint16_t c = 0; c < match.capture_count; ++c) {
        if (match.captures[c].index != predicate.capture)
          continue;
        TSNode node = match.captures[c].node;
        std::string text(source.substr(ts_node_start_byte(node),
                                       ts_node_end_byte(node) - ts_node_start_byte(node)));
        bool holds = false;
        if (op == "eq?")
          holds = text == predicate.args.at(0);
        else
          holds =
              std::find(predicate.args.begin(), predicate.args.end(), text) != predicate.args.end();
        if (holds == negated)
          return false;
      }
    }
    return true;
  }
};

struct NodeKey {
  const void *id;
  uint32_t start;
  auto operator<=>(const NodeKey &) const = default;
};
NodeKey key_of(TSNode node) { return {node.id, ts_node_start_byte(node)}; }

// Every highlight pattern that captured one node.
struct Candidate {
  uint32_t pattern;
  std::string name;
};

// The colours of one parsed text.
struct Highlighted {
  std::string source;
  TreePtr tree;
  std::map<NodeKey, std::vector<Candidate>> candidates;
  std::map<NodeKey, std::string> colour; // after local resolution

  // The colour of the smallest node that spans [start, end): its own, else its nearest coloured
  // ancestor's; empty when nothing colours it.
  std::string colour_at(uint32_t start, uint32_t end) const {
    TSNode node = ts_node_descendant_for_byte_range(ts_tree_root_node(tree.get()), start, end);
    for (; !ts_node_is_null(node); node = ts_node_parent(node)) {
      auto found = colour.find(key_of(node));
      if (found != colour.end())
        return found->second;
    }
    return "";
  }
};

struct Queries {
  const TSLanguage *language;
  Query highlights;
  Query locals;
};

const Queries &queries_for(const std::string &language) {
  static std::map<std::string, Queries> cache;
  auto found = cache.find(language);
  if (found != cache.end())
    return found->second;
  const TSLanguage *ts_language = language_named(language);
  fs::path highlights = declared_query(language, "highlights");
  fs::path locals = declared_query(language, "locals");
  Queries entry{ts_language,
                Query::compile(ts_language, read_text(highlights), highlights.string()),
                Query::compile(ts_language, read_text(locals), locals.string())};
  return cache.emplace(language, std::move(entry)).first->second;
}

template <typename Visit>
void for_each_match(const Query &query, TSNode root, std::string_view source, Visit visit) {
  if (!query.query)
    return;
  CursorPtr cursor(ts_query_cursor_new());
  ts_query_cursor_exec(cursor.get(), query.query.get(), root);
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    if (query.accepts(match, source))
      visit(match);
  }
}

Highlighted highlight(const std::string &language, std::string source) {
  const Queries &q = queries_for(language);
  Highlighted result;
  result.source = std::move(source);
  result.tree = parse(q.language, result.source);
  TSNode root = ts_tree_root_node(result.tree.get());

  for_each_match(q.highlights, root, result.source, [&](const TSQueryMatch &match) {
    for (uint16_t c = 0; c < match.capture_count; ++c) {
      const std::string &name = q.highlights.capture_names.at(match.captures[c].index);
      if (name.starts_with("_"))
        continue;
      result.candidates[key_of(match.captures[c].node)].push_back({match.pattern_index, name});
    }
  });
  for (auto &[key, list] : result.candidates) {
    auto last = std::max_element(list.begin(), list.end(), [](const auto &a, const auto &b) {
      return a.pattern < b.pattern;
    });
    result.colour[key] = last->name;
  }

  // Locals: scopes, definitions in their innermost scope, references resolved outwards until a
  // scope that does not inherit.
  struct Scope {
    TSNode node;
    bool inherits;
  };
  std::vector<Scope> scopes;
  std::vector<TSNode> definitions, references;
  for_each_match(q.locals, root, result.source, [&](const TSQueryMatch &match) {
    const Pattern &pattern = q.locals.patterns.at(match.pattern_index);
    for (uint16_t c = 0; c < match.capture_count; ++c) {
      const std::string &name = q.locals.capture_names.at(match.captures[c].index);
      TSNode node = match.captures[c].node;
      if (name == "local.scope") {
        auto inherits = pattern.properties.find("local.scope-inherits");
        scopes.push_back(
            {node, inherits == pattern.properties.end() || inherits->second != "false"});
      } else if (name.starts_with("local.definition")) {
        definitions.push_back(node);
      } else if (name == "local.reference") {
        references.push_back(node);
      }
    }
  });
  auto text_of = [&](TSNode node) {
    return result.source.substr(ts_node_start_byte(node),
                                ts_node_end_byte(node) - ts_node_start_byte(node));
  };
  auto within = [](TSNode inner, TSNode outer) {
    return ts_node_start_byte(outer) <= ts_node_start_byte(inner) &&
           ts_node_end_byte(inner) <= ts_node_end_byte(outer);
  };
  // Scopes around a node, innermost first; the root scope (index -1) inherits nothing.
  auto scopes_around = [&](TSNode node) {
    std::vector<const Scope *> around;
    for (const auto &scope : scopes)
      if (within(node, scope.node))
        around.push_back(&scope);
    std::sort(around.begin(), around.end(), [](const Scope *a, const Scope *b) {
      return ts_node_end_byte(a->node) - ts_node_start_byte(a->node) <
             ts_node_end_byte(b->node) - ts_node_start_byte(b->node);
    });
    return around;
  };
  auto innermost_scope = [&](TSNode node) -> const Scope * {
    auto around = scopes_around(node);
    return around.empty() ? nullptr : around.front();
  };
  std::set<NodeKey> defined;
  for (TSNode definition : definitions)
    defined.insert(key_of(definition));
  for (TSNode reference : references) {
    if (defined.contains(key_of(reference)) || !result.colour.contains(key_of(reference)))
      continue;
    auto around = scopes_around(reference);
    around.push_back(nullptr); // the root scope
    std::optional<TSNode> resolved;
    for (const Scope *scope : around) {
      for (TSNode definition : definitions) {
        if (innermost_scope(definition) == scope && text_of(definition) == text_of(reference) &&
            ts_node_start_byte(definition) < ts_node_start_byte(reference))
          resolved = definition;
      }
      if (resolved || scope == nullptr || !scope->inherits)
        break;
    }
    if (resolved) {
      auto colour = result.colour.find(key_of(*resolved));
      if (colour != result.colour.end())
        result.colour[key_of(reference)] = colour->second;
    }
  }
  return result;
}

const std::vector<std::string> languages = {"q", "k"};

TEST(HighlightQueries, CompileAndAreDeclared) {
  // Capture names that Neovim, Helix and the tree-sitter CLI all know (or fall back from by
  // dropping the last part). A misspelt capture would silently colour nothing.
  const std::set<std::string> shared = {"comment",
                                        "string",
                                        "string.special.symbol",
                                        "number",
                                        "constant.builtin",
                                        "constant.builtin.boolean",
                                        "keyword",
                                        "keyword.control",
                                        "keyword.directive",
                                        "keyword.import",
                                        "keyword.return",
                                        "function",
                                        "function.call",
                                        "function.builtin",
                                        "variable",
                                        "variable.parameter",
                                        "variable.builtin",
                                        "operator",
                                        "punctuation.bracket",
                                        "punctuation.delimiter",
                                        "module"};
  for (const auto &language : languages) {
    SCOPED_TRACE(language);
    for (const char *kind : {"highlights", "locals"})
      ASSERT_TRUE(fs::is_regular_file(declared_query(language, kind))) << kind << " not declared";
    const Queries &q = queries_for(language);
    ASSERT_TRUE(q.highlights.query && q.locals.query);
    EXPECT_GT(ts_query_pattern_count(q.highlights.query.get()), 10u);
    // Helix and the CLI ignore "priority"; a pattern that set it would colour differently in
    // Neovim. Order the patterns instead.
    for (const auto &pattern : q.highlights.patterns)
      EXPECT_FALSE(pattern.properties.contains("priority"));
    for (const auto &name : q.highlights.capture_names)
      EXPECT_TRUE(shared.contains(name)) << "@" << name << " is not a shared capture name";
    std::set<std::string> local_names(q.locals.capture_names.begin(), q.locals.capture_names.end());
    EXPECT_EQ(local_names,
              (std::set<std::string>{"local.scope", "local.definition",
                                     "local.definition.variable.parameter", "local.reference"}));
  }
}

// Every token kind the grammar produces appears in a sample file of that language and every
// token of the sample is coloured. Keywords are covered through their reserved_identifier parent;
// null_statement is zero-width and has nothing to colour.
TEST(HighlightQueries, EveryTokenKindIsColoured) {
  for (const auto &language : languages) {
    SCOPED_TRACE(language);
    fs::path sample = source_dir / "tests/grammar/highlight" / ("sample." + language);
    Highlighted result = highlight(language, read_text(sample));
    TSNode root = ts_tree_root_node(result.tree.get());
    ASSERT_FALSE(ts_node_has_error(root)) << sample << " must parse without errors";

    std::set<std::string> required, exempt = {"null_statement"};
    auto types = nlohmann::json::parse(
        read_text(source_dir / "grammars" / language / "src/node-types.json"));
    for (const auto &type : types) {
      std::string name = type.at("type").get<std::string>();
      bool token =
          !type.contains("fields") && !type.contains("children") && !type.contains("subtypes");
      if (token)
        required.insert(name);
    }
    // The keyword tokens: every string of the reserved_identifier rule.
    auto grammar =
        nlohmann::json::parse(read_text(source_dir / "grammars" / language / "src/grammar.json"));
    std::vector<nlohmann::json> pending = {grammar.at("rules").at("reserved_identifier")};
    while (!pending.empty()) {
      nlohmann::json rule = std::move(pending.back());
      pending.pop_back();
      if (rule.at("type") == "STRING")
        exempt.insert(rule.at("value").get<std::string>());
      if (rule.contains("members"))
        for (const auto &member : rule.at("members"))
          pending.push_back(member);
      if (rule.contains("content"))
        pending.push_back(rule.at("content"));
    }
    EXPECT_GT(exempt.size(), 20u);

    std::set<std::string> seen;
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    bool more = true;
    while (more) {
      TSNode node = ts_tree_cursor_current_node(&cursor);
      if (ts_node_child_count(node) == 0 && ts_node_start_byte(node) < ts_node_end_byte(node)) {
        seen.insert(ts_node_type(node));
        TSPoint at = ts_node_start_point(node);
        EXPECT_NE(result.colour_at(ts_node_start_byte(node), ts_node_end_byte(node)), "")
            << ts_node_type(node) << " at " << at.row + 1 << ":" << at.column + 1
            << " is not coloured";
      }
      if (ts_tree_cursor_goto_first_child(&cursor))
        continue;
      while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
        if (!ts_tree_cursor_goto_parent(&cursor)) {
          more = false;
          break;
        }
      }
    }
    ts_tree_cursor_delete(&cursor);
    for (const auto &kind : required) {
      if (!exempt.contains(kind)) {
        EXPECT_TRUE(seen.contains(kind))
            << "token kind " << kind << " does not occur in " << sample;
      }
    }
  }
}

struct CaptureCase {
  const char *language;
  const char *source;
  const char *token;
  int occurrence; // 1-based occurrence of `token` in `source`
  const char *capture;
};

TEST(HighlightQueries, ChosenTokens) {
  const CaptureCase cases[] = {
      {"q", "r:select a,b by c from t where d>1", "select", 1, "keyword"},
      {"q", "r:select a,b by c from t where d>1", "where", 1, "keyword"},
      {"q", "r:exec a from t", "exec", 1, "keyword"},
      {"q", "a:x where y", "where", 1, "function.builtin"},
      {"q", "a:count x", "count", 1, "function.builtin"},
      {"q", "s:`abc", "`abc", 1, "string.special.symbol"},
      {"q", "s:`a`bc", "`bc", 1, "string.special.symbol"},
      {"q", "h:`:dir/f.txt", "`:dir/f.txt", 1, "string.special.symbol"},
      {"q", "d:2024.01.02", "2024.01.02", 1, "number"},
      {"q", "d:2024.01.02D10:00:00", "2024.01.02D10:00:00", 1, "number"},
      {"q", "n:0Nd", "0Nd", 1, "number"},
      {"q", "n:-1.5e10", "-1.5e10", 1, "number"},
      {"q", "b:101b", "101b", 1, "constant.builtin.boolean"},
      {"q", "n:(::)", "::", 1, "constant.builtin"},
      {"q", "s:\"a\\tb\"", "\\t", 1, "string"},
      // Parameters: declared, used, and not visible from a nested function.
      {"q", "f:{[a;b] a+b}", "a", 2, "variable.parameter"},
      {"q", "f:{[a;b] a+b}", "b", 2, "variable.parameter"},
      {"q", "f:{[a] g:{a}; a}", "a", 2, "variable"},
      {"q", "f:{[a] g:{a}; a}", "a", 3, "variable.parameter"},
      {"q", "f:{[x] x*2}", "x", 2, "variable.parameter"},
      {"q", "f:{x+y}", "y", 1, "variable.builtin"},
      {"q", "f:{[a] a}; a+1", "a", 3, "variable"},
      {"q", "f:{[a;b] a+b}", "f", 1, "function"},
      {"q", ".ns.f:{1}", ".ns.f", 1, "function"},
      {"q", "r:f[1;2]", "f", 1, "function.call"},
      {"q", "r:a b", "b", 1, "variable"},
      {"q", "r:a.b.c", "a.b.c", 1, "variable"},
      {"q", "a:1 / total\n", "/ total", 1, "comment"},
      {"q", "/\nblock\n\\\na:1", "block", 1, "comment"},
      {"q", "\\l lib.q\na:1", "\\l lib.q", 1, "keyword.directive"},
      {"q", "\\d .ns\na:1\n\\d .\n", ".ns", 1, "module"},
      {"q", "\\d .ns\na:1\n\\d .\n", "\\d ", 1, "keyword.directive"},
      {"q", "import {\"lib.q\"}", "import", 1, "keyword.import"},
      {"q", "if[a;b:1]", "if", 1, "keyword.control"},
      {"q", "f:{while[x;x-:1]}", "while", 1, "keyword.control"},
      {"q", "f:{if[x;:y]; z}", ":", 2, "keyword.return"},
      {"q", "t:.z.p", ".z.p", 1, "constant.builtin"},
      {"q", "t:.Q.en[`:db;t]", ".Q.en", 1, "function.builtin"},
      {"q", "r:-1!`:f", "-1!", 1, "function.builtin"},
      {"q", "r:.j.k s", ".j.k", 1, "function.builtin"},
      {"q", "a+:1", "+:", 1, "operator"},
      {"q", "r:f each x", "each", 1, "function.builtin"},
      {"q", "r:f/:[x;y]", "/:", 1, "operator"},
      {"q", "r:-:a", ":", 2, "operator"},
      {"q", "d:`a!1", "!", 1, "operator"},
      {"q", "a:1;b:2", ";", 1, "punctuation.delimiter"},
      {"q", "r:select a,b from t", ",", 1, "punctuation.delimiter"},
      {"q", "r:f[(1;2)]", "(", 1, "punctuation.bracket"},
      {"q", "k){x+y}\na:1", "x+y", 1, "keyword.directive"},
      {"q", "r:$[a;[b:1;b];0]", "[", 2, "punctuation.bracket"},
      {"q", "r:$[a;[b:1;b];0]", "b", 2, "variable"},
      {"k", "r:select a by b from t where c", "where", 1, "keyword"},
      {"k", "n:(::)", "::", 1, "constant.builtin"},
      {"k", "q)x:1\na:1", "x:1", 1, "keyword.directive"},
      {"k", "c:`csv", "`csv", 1, "function.builtin"},
      {"k", "d:.z.d", ".z.d", 1, "constant.builtin"},
      {"k", "m:sqr 2", "sqr", 1, "function.builtin"},
      {"k", "d:x!y", "!", 1, "operator"},
      {"k", "r:+/x", "/", 1, "operator"},
      {"k", "f:{[a] a*2}", "a", 2, "variable.parameter"},
      {"k", "f:{x*2}", "x", 1, "variable.builtin"},
      {"k", "s:`a`b", "`b", 1, "string.special.symbol"},
      {"k", "t:12:30", "12:30", 1, "number"},
      {"k", "a:1 / note", "/ note", 1, "comment"},
      {"k", "\\d .ns\na:1\n\\d .\n", ".ns", 1, "module"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.source);
    std::string_view source = c.source, token = c.token;
    size_t at = std::string_view::npos;
    for (int n = 0; n < c.occurrence; ++n)
      at = source.find(token, at == std::string_view::npos ? 0 : at + 1);
    ASSERT_NE(at, std::string_view::npos) << "token " << c.token << " not in the source";
    Highlighted result = highlight(c.language, c.source);
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(result.tree.get())));
    EXPECT_EQ(result.colour_at(static_cast<uint32_t>(at), static_cast<uint32_t>(at + token.size())),
              c.capture)
        << "token " << c.token << " #" << c.occurrence;
  }
}

} // namespace
} // namespace tarvik::grammar_test
