// The analysis of the shapes real code bases use: namespaces left open to the end of the file,
// bracket blocks, empty list places and dictionary values, embedded code lines, a control form
// followed directly by the next element.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"
#include "support/Url.h"

namespace tarvik {
namespace {

namespace ask = testing_support::ask;

using testing_support::describe;

const std::string uri = "file:///w/lib.q";

struct Case {
  const char *name;
  std::string source;
  std::vector<std::string> expected;
};

std::vector<std::string> diagnostics_of(const std::string &source) {
  Analyzer analyzer;
  return describe(analyzer.analyze(uri, "q", source));
}

// "<name> <line>" of every definition, sorted.
std::vector<std::string> definitions_of(const std::string &source) {
  Analyzer analyzer;
  analyzer.analyze(uri, "q", source);
  std::vector<std::string> names;
  for (const auto &symbol : ask::document_symbols(analyzer, uri)) {
    names.push_back(symbol.name + " " + std::to_string(symbol.location.range.start.line));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RealCodeShapes, DefinitionsInOpenNamespacesAndBlocks) {
  const Case cases[] = {
      {"an open namespace qualifies every name to the end of the file",
       "\\d .lib\nf:{x+1}\ng:2\n",
       {".lib.f 1", ".lib.g 2"}},
      {"a second namespace takes over without a closing line",
       "\\d .a\nf:1\n\\d .b\ng:2\n",
       {".a.f 1", ".b.g 3"}},
      {"a closing line returns to the root",
       "\\d .a\nf:1\n\\d .b\ng:2\n\\d .\nh:3\n",
       {".a.f 1", ".b.g 3", "h 5"}},
      {"assignments inside blocks are definitions",
       "r:$[c;[a:1;b:2];d]\n[n:3]_x\n",
       {"a 0", "b 0", "n 1", "r 0"}},
      {"embedded code defines nothing", "k)z:1\np)y=2\nq)w:3\nv:1\n", {"v 3"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(definitions_of(c.source), c.expected) << c.name;
  }
}

TEST(RealCodeShapes, Diagnostics) {
  const std::vector<Case> cases = {
      // No "Statement expected" or other error for a file that never leaves its namespace.
      {"open namespace", "\\d .lib\nf:{[x] x+1};\ng:f 2;\n", {}},
      {"namespace switch", "\\d .a\nf:1;\n\\d .b\ng:2;\n", {}},
      // Like a system command, a line of embedded code needs no ";".
      {"embedded code lines", "k)z:1\n  +2\np)import os\na:1", {}},
      {"block in a conditional", "f:{[c] $[c;[a:1;a+1];0]}", {}},
      {"return inside a block makes the rest of the block unreachable",
       "f:{[c] $[c;[:1;2;3];0]}",
       {"0:15-0:18 - - Unreachable code detected tags=1"}},
      {"an empty place after a return is no code", "f:{[c] $[c;[:1;];0]}", {}},
      {"control form followed by the next element", "f:{[a] if[a;:a]\n a+1}", {}},
      {"final semicolon in a control form", "f:{[a] if[a;:a;];a}\nif[1b;b:2;]", {}},
      // Lists with empty places are projections, not lists: no length check.
      {"empty places in a dictionary key list", "d:(`a;;`c)!(1;2)\ne:(`a;)!(1;2;3)", {}},
      {"dictionary mark without values", "p:`a`b!\nf:{x!}", {}},
      {"the length check still applies beside them",
       "d:`a`b!(1;2;3)\ne:(;1)",
       {"0:2-0:14 E tarvik Length mismatch: keys has 2 atoms, values has 3 atoms"}},
      {"indexed literals", "a:\"abc\"[0]\nb:1 2 3[1]\nc:`x`y[0]", {}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> got = diagnostics_of(c.source);
    // Line breaks between statements give a hint each; only the other findings matter here.
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string &d) {
                               return d.find("Missing a semicolon") != std::string::npos;
                             }),
              got.end());
    EXPECT_EQ(got, c.expected) << c.name << "\nsource:\n" << c.source;
  }
  // The hint is still given where a ";" is missing, but not after embedded code.
  EXPECT_EQ(diagnostics_of("k)z:1\na:1\nb:2"),
            (std::vector<std::string>{"1:3-1:3 H - Missing a semicolon"}));
}

// Literals with their type letter and bytes after "-" are one token each: no phantom names.
TEST(RealCodeShapes, TypedLiteralsNameNothing) {
  EXPECT_EQ(diagnostics_of("f:{[x;t] (0wp;0p^x;00:10:00t;12:00:00.000t;x-0x0b;t-0D00:01)};\n"
                           "g:{[nextroll] nextroll-00:01+.z.p-0D00:01};\n"),
            std::vector<std::string>{});
}

TEST(RealCodeShapes, NavigationAndTokens) {
  Analyzer analyzer;
  analyzer.analyze(uri, "q",
                   "\\d .lib\n"               // 0
                   "f:{[x] $[x;[y:x;y];x]}\n" // 1
                   "g:f 1\n");                // 2
  // The use of f in the open namespace finds the definition made in it.
  auto found = ask::goto_definition(analyzer, uri, 2, 2);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].range.start.line, 1u);
  // The parameter used inside the block is coloured as a parameter: the declaration and the
  // three uses (the condition, the block, the default).
  auto tokens = ask::semantic_tokens(analyzer, uri);
  EXPECT_EQ(tokens.size(), 4u);
}

// A framework in the style of real code bases, written for this test: processes (tickerplant,
// rdb, gateway, monitor), message handlers, a config loader, a logging library and a unit test
// harness, in `\d .ns` blocks with documented functions, plus an empty file, a file of comments
// and a namespace left empty. Every file parses, and the only reports left are the true ones
// each file is annotated with (an unknown name, an unused local, an unused parameter).
TEST(FrameworkCorpus, OnlyTrueReports) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(TARVIK_SOURCE_DIR) / "tests/analyzer/framework";
  Analyzer analyzer;
  analyzer.set_external_globals({".conf.*"}); // as its tarvik.toml declares
  analyzer.set_root_uri(path_to_file_url(root.string()));
  analyzer.index_workspace();

  std::vector<fs::path> files;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".q" || entry.path().extension() == ".k") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u);
  std::vector<std::string> reports;
  for (const auto &file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const char *language = file.extension() == ".k" ? "k" : "q";
    for (const auto &diagnostic :
         analyzer.analyze(path_to_file_url(file.string()), language, text.str())) {
      if (diagnostic.severity != lsp::DiagnosticSeverity::Hint) {
        reports.push_back(fs::relative(file, root).string() + " " + describe(diagnostic));
      }
    }
  }
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "core/config.q 32:2-32:3 E tarvik 'n' is defined but never used.",
                "proc/monitor.q 44:15-44:18 E tarvik 'now' is defined but never used. Allowed "
                "unused args must match /_$/u.",
                "proc/rdb.q 46:37-46:41 W tarvik cannot find name 'tabz'",
            }));
}

} // namespace
} // namespace tarvik
