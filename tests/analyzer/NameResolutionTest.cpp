// How names find what they refer to: the same-document and cross-document globals, the lookup
// relative to open namespaces, the system namespaces and declared externals, as the scope check
// and the navigation queries see them.
#include "analyzer/NameResolution.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"
#include "support/Url.h"

namespace tarvik {
namespace {

namespace ask = testing_support::ask;

using testing_support::Spot;

using testing_support::describe;

TEST(NameResolution, SystemNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".Q.t", true},   {".z.H", true},   {".h.htc", true},  {".Q", true},
      {".j.k.x", true}, {".QQ.t", false}, {".lib.f", false}, {"Q.t", false},
      {".1.x", false},  {".", false},     {"", false},       {".Qt", false},
  };
  for (const auto &[name, expected] : cases) {
    EXPECT_EQ(is_system_name(name), expected) << name;
  }
}

TEST(NameResolution, ExternalNames) {
  ExternalNames externals({".arrow.*", "pykw", "", ".*", "*"});
  const std::vector<std::pair<std::string, bool>> cases = {
      {"pykw", true},    {".arrow.read", true},   {".arrow.a.b", true},
      {".arrow", false}, {".arrowx.read", false}, {"pykwargs", false},
      {"py", false},     {".x", false},           {"", false},
      {"*", true},
  };
  for (const auto &[name, expected] : cases) {
    EXPECT_EQ(externals.matches(name), expected) << name;
  }
  EXPECT_TRUE(ExternalNames(std::vector<std::string>{}).empty());
  EXPECT_FALSE(externals.empty());
}

TEST(NameResolution, CandidatesInLookupOrder) {
  auto candidates = [](std::string_view name, const NamespaceChain &open) {
    std::vector<std::string> seen;
    std::string buffer;
    any_candidate(name, open, buffer, [&](std::string_view c) {
      seen.emplace_back(c);
      return false;
    });
    return seen;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(candidates("f", {}), (Names{"f"}));
  EXPECT_EQ(candidates("util.add", {".lib"}), (Names{".lib.util.add", "util.add"}));
  EXPECT_EQ(candidates("f", {".a", ".b"}), (Names{".b.f", ".a.f", "f"}));
  EXPECT_EQ(candidates(".x.f", {".a"}), (Names{".x.f"})); // absolute

  // The first candidate that is defined wins; an undefined name stays as written.
  auto defined = [](std::string_view c) { return c == ".a.f" || c == "f"; };
  EXPECT_EQ(resolve_name("f", {".a", ".b"}, defined), ".a.f");
  EXPECT_EQ(resolve_name("f", {".b"}, defined), "f");
  EXPECT_EQ(resolve_name("g", {".a"}, defined), "g");

  NamespaceMap map = {{10, {".a"}}, {20, {".a", ".b"}}, {30, {}}};
  EXPECT_TRUE(namespaces_at(map, 0).empty());
  EXPECT_EQ(namespaces_at(map, 10), (NamespaceChain{".a"}));
  EXPECT_EQ(namespaces_at(map, 25), (NamespaceChain{".a", ".b"}));
  EXPECT_TRUE(namespaces_at(map, 31).empty());
}

TEST(NameIndex, CountsDocumentsPerName) {
  NameIndex index;
  std::vector<std::string> first = {"a", ".lib.f"};
  std::vector<std::string> second = {"a"};
  index.add(first);
  index.add(second);
  EXPECT_EQ(index.count("a"), 2u);
  index.remove(first);
  EXPECT_TRUE(index.contains("a"));
  EXPECT_FALSE(index.contains(".lib.f"));
  index.remove(second);
  index.remove(second); // more removals than additions leave nothing behind
  EXPECT_EQ(index.count("a"), 0u);
}

// One scope-check case: other documents analysed first, then the source whose diagnostics are
// compared in full.
struct ScopeCase {
  const char *name;
  std::vector<std::string> others;
  std::string source;
  std::vector<std::string> expected;
};

void expect_scope_cases(const std::vector<ScopeCase> &cases,
                        const std::vector<std::string> &externals = {}) {
  for (const auto &c : cases) {
    Analyzer analyzer;
    analyzer.set_external_globals(externals);
    for (size_t i = 0; i < c.others.size(); ++i) {
      analyzer.analyze("file:///w/other" + std::to_string(i) + ".q", "q", c.others[i]);
    }
    // The layout hints ("Missing a semicolon", without a source) are not what these cases show.
    std::vector<std::string> reports;
    for (const auto &diagnostic : analyzer.analyze("file:///w/test.q", "q", c.source)) {
      if (diagnostic.source) {
        reports.push_back(describe(diagnostic));
      }
    }
    EXPECT_EQ(reports, c.expected) << c.name << "\nsource:\n" << c.source;
  }
}

TEST(ScopeCheck, GlobalsOfTheSameAndOtherDocuments) {
  expect_scope_cases({
      {"global used before its definition", {}, "f:{g[x]+b};\ng:{x};\nb:1", {}},
      // Found by f; in init a qualified name is a global, never an unused local.
      {"global assigned inside another function", {}, "init:{.st.n:0};\nf:{.st.n+1}", {}},
      {"local of another function is no global",
       {},
       "f:{[a] t:a; t};\ng:{t}",
       {"1:3-1:4 W tarvik cannot find name 't'"}},
      {"another document's global", {"h:{x}"}, "f:{h x}", {}},
      {"a name defined nowhere", {"h:1"}, "f:{k x}", {"0:3-0:4 W tarvik cannot find name 'k'"}},
  });
}

// The checks of each body run once the walk has seen the whole document; their reports still come
// where the walk reached the body: outer before inner, between the reports of the other nodes.
TEST(ScopeCheck, ReportsStayInWalkOrder) {
  Analyzer analyzer;
  EXPECT_EQ(describe(analyzer.analyze("file:///w/test.q", "q", "a:1\nf:{[p] u; {v}; w:1}\nu:2")),
            (std::vector<std::string>{
                "0:3-0:3 H - Missing a semicolon",
                "1:4-1:5 E tarvik 'p' is defined but never used. Allowed unused args must match "
                "/_$/u.",
                "1:15-1:16 E tarvik 'w' is defined but never used.",
                "1:11-1:12 W tarvik cannot find name 'v'", "1:19-1:19 H - Missing a semicolon"}));
}

TEST(ScopeCheck, NamesRelativeToTheOpenNamespace) {
  expect_scope_cases({
      {"defined in the same namespace", {}, "\\d .lib\nadd:{x+y}\ninc:{add[x;1]}\n\\d .", {}},
      {"dotted relative name defined in another document",
       {"\\d .lib.util\nadd:{x+y}\n\\d ."},
       "\\d .lib\ninc:{util.add[x;1]}\n\\d .",
       {}},
      {"root name from inside a namespace", {"helper:{x}"}, "\\d .lib\nf:{helper x}\n\\d .", {}},
      {"namespace member is not found from the root",
       {},
       "\\d .lib\nadd:{x+y}\n\\d .\ninc:{add[x;1]}",
       {"3:5-3:8 W tarvik cannot find name 'add'"}},
      {"nor from another namespace",
       {"\\d .lib\nadd:{x+y}\n\\d ."},
       "\\d .app\ninc:{add[x;1]}\n\\d .",
       {"1:5-1:8 W tarvik cannot find name 'add'"}},
      {"namespace left open at the end of the text", {}, "\\d .lib\nadd:{x+y}\ninc:{add[x;1]}", {}},
      // A block for .in inside one for .out: .in first, then .out, then the root. Its end
      // leaves both, as it does for the definitions.
      {"nested namespaces",
       {"top:{x}"},
       "\\d .out\nf:{x}\n\\d .in\ng:{f top nope x}\n\\d .\nh:{f x}",
       {"3:9-3:13 W tarvik cannot find name 'nope'", "5:3-5:4 W tarvik cannot find name 'f'"}},
      // Single-letter namespaces belong to q: whatever a name inside one finds is built in.
      {"inside a system namespace", {}, "\\d .Q\nf:{fmt2 x}\n\\d .", {}},
      {"undefined relative name",
       {},
       "\\d .lib\nf:{util.cube x}\n\\d .",
       {"1:3-1:12 W tarvik cannot find name 'util.cube'"}},
  });
}

TEST(ScopeCheck, SystemNamespacesAndDeclaredExternals) {
  expect_scope_cases(
      {
          {"system namespaces are built in", {}, "f:{.Q.hmb[x]; .z.H; .h.nope x}", {}},
          {"exact and prefix externals, also from inside a namespace",
           {},
           "f:{.arrow.read pykw x};\n\\d .lib\ng:{pykw .arrow.write x}\n\\d .",
           {}},
          {"names merely like the declared ones",
           {},
           "f:{.arrowx.read x; pykwargs; .arrow; .QQ.t}",
           {"0:3-0:15 W tarvik cannot find name '.arrowx.read'",
            "0:19-0:27 W tarvik cannot find name 'pykwargs'",
            "0:29-0:35 W tarvik cannot find name '.arrow'",
            "0:37-0:42 W tarvik cannot find name '.QQ.t'"}},
      },
      {".arrow.*", "pykw"});
}

std::vector<Spot> sorted_spots(const std::vector<lsp::Location> &locations) {
  std::vector<Spot> out;
  for (const auto &l : locations) {
    out.push_back({l.uri, l.range.start.line, l.range.start.character, l.range.end.character});
  }
  std::sort(out.begin(), out.end(), [](const Spot &a, const Spot &b) {
    return std::tie(a.uri, a.line, a.start) < std::tie(b.uri, b.line, b.start);
  });
  return out;
}

TEST(NamespaceNavigation, DefinitionReferencesAndRenameFollowTheLookup) {
  const std::string lib = "file:///w/lib.q";
  const std::string app = "file:///w/app.q";
  Analyzer analyzer;
  analyzer.analyze(lib, "q",
                   "\\d .lib\n"             // 0
                   "add:{x+y}\n"            // 1
                   "inc:{add[x;1]}\n"       // 2
                   "twice:{[v] add[v;v]}\n" // 3
                   "\\d .\n");              // 4
  analyzer.analyze(app, "q",
                   "add:{x-y}\n"       // 0: a different, root add
                   "r:.lib.add[1;2]\n" // 1
                   "s:add[3;4]\n"      // 2
                   "t:`.lib.add\n");   // 3

  const std::vector<Spot> lib_add = {{lib, 1, 0, 9}};
  EXPECT_EQ(sorted_spots(ask::goto_definition(analyzer, lib, 2, 6)), lib_add); // add inside inc
  EXPECT_EQ(sorted_spots(ask::goto_definition(analyzer, app, 1, 4)), lib_add); // .lib.add
  EXPECT_EQ(sorted_spots(ask::goto_definition(analyzer, app, 2, 2)),
            (std::vector<Spot>{{app, 0, 0, 9}})); // the root add

  // From a call inside a function (not one of its locals), from the definition and from the
  // absolute form: the same references, the root add left out.
  const std::vector<Spot> lib_references = {
      {app, 1, 2, 10}, {app, 3, 2, 11}, {lib, 1, 0, 3}, {lib, 2, 5, 8}, {lib, 3, 11, 14}};
  EXPECT_EQ(sorted_spots(ask::find_references(analyzer, lib, 2, 6)), lib_references);
  EXPECT_EQ(sorted_spots(ask::find_references(analyzer, lib, 1, 0)), lib_references);
  EXPECT_EQ(sorted_spots(ask::find_references(analyzer, app, 1, 5)), lib_references);
  EXPECT_EQ(sorted_spots(ask::find_references(analyzer, app, 0, 0)),
            (std::vector<Spot>{{app, 0, 0, 3}, {app, 2, 2, 5}}));
  // A parameter stays local to its function.
  EXPECT_EQ(sorted_spots(ask::find_references(analyzer, lib, 3, 15)),
            (std::vector<Spot>{{lib, 3, 8, 9}, {lib, 3, 15, 16}, {lib, 3, 17, 18}}));

  // Renaming keeps each reference written the way it was: relative inside the namespace,
  // absolute elsewhere.
  std::vector<std::string> renamed;
  for (const auto &edit : ask::rename(analyzer, lib, 2, 6, "plus").edits) {
    renamed.push_back(edit.uri + " " + std::to_string(edit.edit.range.start.line) + " " +
                      edit.edit.newText);
  }
  std::sort(renamed.begin(), renamed.end());
  EXPECT_EQ(renamed,
            (std::vector<std::string>{"file:///w/app.q 1 .lib.plus", "file:///w/app.q 3 `.lib.plus",
                                      "file:///w/lib.q 1 plus", "file:///w/lib.q 2 plus",
                                      "file:///w/lib.q 3 plus"}));
  // Written the same way everywhere: each edit is the new name as given.
  for (const auto &edit : ask::rename(analyzer, app, 2, 2, "minus").edits) {
    EXPECT_EQ(edit.edit.newText, "minus");
  }
}

// A small library in the namespace style of real q code: several files of `\d .lib...` blocks
// calling each other by relative names, and an entry point that uses the library, built-ins
// of the system namespaces and names an embedded-Python bridge provides at run time.
TEST(LibraryWorkspace, OnlyTrulyUndefinedNamesAreReported) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(TARVIK_SOURCE_DIR) / "tests/analyzer/fixtures/library";
  Analyzer analyzer;
  analyzer.set_external_globals({".p.*", "pykw"});
  analyzer.set_root_uri(path_to_file_url(root.string()));
  analyzer.index_workspace();

  std::vector<std::string> reports;
  for (const char *file : {"lib/util.q", "lib/stats.q", "lib/cache.q", "main.q"}) {
    std::ifstream in(root / file);
    std::stringstream text;
    text << in.rdbuf();
    for (const auto &diagnostic :
         analyzer.analyze(path_to_file_url((root / file).string()), "q", text.str())) {
      if (diagnostic.source) { // the layout hints carry none
        reports.push_back(std::string(file) + " " + describe(diagnostic));
      }
    }
  }
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "lib/stats.q 9:10-9:19 W tarvik cannot find name 'util.cube'",
                         "lib/cache.q 4:38-4:44 W tarvik cannot find name 'lookup'",
                         "main.q 8:10-8:21 W tarvik cannot find name '.lib.median'",
                     }));

  // Navigation takes the same way: the relative call in stats.q reaches util.q.
  const std::string stats = path_to_file_url((root / "lib/stats.q").string());
  const std::string util = path_to_file_url((root / "lib/util.q").string());
  auto definition = ask::goto_definition(analyzer, stats, 6, 15); // util.clamp
  ASSERT_EQ(definition.size(), 1u);
  EXPECT_EQ(definition[0].uri, util);
  EXPECT_EQ(definition[0].range.start.line, 3u);
}

} // namespace
} // namespace tarvik
