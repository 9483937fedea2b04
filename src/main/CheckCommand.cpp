// `tarvik check`: the editor's diagnostics for a tree of files, in the compiler convention or as
// JSON. All files are analysed together, so a name one file defines is known in every other,
// as it is in the editor once the workspace is indexed.
#include <algorithm>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "analyzer/Analyzer.h"
#include "main/CommandLine.h"
#include "support/ThreadPool.h"
#include "support/Unicode.h"
#include "support/Url.h"
#include "syntax/SourceCode.h"

namespace tarvik::cli {
namespace {

using lsp::DiagnosticSeverity;

std::optional<DiagnosticSeverity> parse_severity(std::string_view name) {
  if (name == "error") {
    return DiagnosticSeverity::Error;
  }
  if (name == "warning") {
    return DiagnosticSeverity::Warning;
  }
  if (name == "information") {
    return DiagnosticSeverity::Information;
  }
  if (name == "hint") {
    return DiagnosticSeverity::Hint;
  }
  return std::nullopt;
}

const char *severity_name(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::Error:
    return "error";
  case DiagnosticSeverity::Warning:
    return "warning";
  case DiagnosticSeverity::Information:
    return "information";
  case DiagnosticSeverity::Hint:
    return "hint";
  }
  return "error";
}

// A diagnostic without a severity counts as an error, as editors show it.
DiagnosticSeverity severity_of(const lsp::Diagnostic &diagnostic) {
  return diagnostic.severity.value_or(DiagnosticSeverity::Error);
}

// At or above `level`: as severe or more (the protocol numbers the most severe lowest).
bool reaches(DiagnosticSeverity severity, DiagnosticSeverity level) { return severity <= level; }

// 1-based line and column, the column counted in characters, of a protocol position (UTF-16
// units) in a text.
struct Place {
  uint32_t line = 1;
  uint32_t column = 1;
};

Place place_of(const LineIndex &lines, const lsp::Position &position) {
  return {position.line + 1, lines.characters_before(position.line, position.character) + 1};
}

struct Options {
  bool json = false;
  DiagnosticSeverity shown = DiagnosticSeverity::Warning;
  DiagnosticSeverity fail_on = DiagnosticSeverity::Error;
};

// One input file: what was read, or why not.
struct Input {
  std::string path;
  std::string text;
  std::string error; // non-empty when the file is not checked
};

std::string plural(size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

} // namespace

int run_check(std::span<char *const> args) {
  Arguments arguments(args, "check", kCheckUsage);
  Options options;
  while (auto option = arguments.next_option()) {
    if (*option == "-h" || *option == "--help") {
      std::fputs(kCheckUsage, stdout);
      return kSuccess;
    }
    if (*option == "--format") {
      const auto value = arguments.value();
      if (!value) {
        return kTrouble;
      }
      if (*value != "text" && *value != "json") {
        return arguments.usage_error("--format must be text or json, not '" + *value + "'");
      }
      options.json = *value == "json";
    } else if (*option == "--severity" || *option == "--fail-on") {
      const auto value = arguments.value();
      if (!value) {
        return kTrouble;
      }
      const auto level = parse_severity(*value);
      if (!level) {
        return arguments.usage_error(
            *option + " must be error, warning, information or hint, not '" + *value + "'");
      }
      (*option == "--severity" ? options.shown : options.fail_on) = *level;
    } else {
      return arguments.unknown_option(*option);
    }
  }
  std::vector<std::string> paths = arguments.operands();
  if (std::find(paths.begin(), paths.end(), "-") != paths.end()) {
    return arguments.usage_error("check reads files; standard input is not supported");
  }
  if (paths.empty()) {
    paths.emplace_back(".");
  }

  const auto config = load_config(paths);
  if (!config) {
    return kTrouble;
  }
  bool trouble = false;
  const auto files = collect_files(paths, *config, trouble);

  ThreadPool pool(ThreadPool::default_size());
  std::optional<Progress> progress(std::in_place, "checking", files.size() * 3);
  std::vector<Input> inputs(files.size());
  pool.for_each_index(files.size(), [&](size_t i) {
    Input &input = inputs[i];
    input.path = files[i];
    if (auto text = read_file(input.path, input.error)) {
      input.text = std::move(*text);
      if (!is_valid_utf8(input.text)) {
        input.error = "not valid UTF-8";
      }
    }
    progress->step();
  });

  auto analyzer = std::make_unique<Analyzer>();
  analyzer->set_project_config(*config);
  std::vector<SourceDocument> documents;
  std::vector<size_t> document_input; // the input of each document
  std::error_code ec;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i].error.empty()) {
      std::fprintf(stderr, "%s: error: %s\n", inputs[i].path.c_str(), inputs[i].error.c_str());
      trouble = true;
      continue;
    }
    const auto absolute = std::filesystem::absolute(inputs[i].path, ec).lexically_normal();
    documents.push_back(
        {path_to_file_url(absolute.string()), language_of_path(inputs[i].path), inputs[i].text});
    document_input.push_back(i);
  }
  const auto results =
      analyzer->analyze_together(std::move(documents), pool, [&] { progress->step(); });
  progress.reset(); // clears the line before the report

  size_t errors = 0;
  size_t warnings = 0;
  bool failed = false;
  std::string text_out;
  nlohmann::json json_out = nlohmann::json::array();
  for (size_t d = 0; d < results.size(); ++d) {
    const Input &input = inputs[document_input[d]];
    std::vector<const lsp::Diagnostic *> sorted;
    for (const auto &diagnostic : results[d]) {
      sorted.push_back(&diagnostic);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto *a, const auto *b) {
      const auto &x = a->range.start;
      const auto &y = b->range.start;
      return x.line != y.line ? x.line < y.line : x.character < y.character;
    });
    const LineIndex lines(input.text);
    for (const auto *diagnostic : sorted) {
      const DiagnosticSeverity severity = severity_of(*diagnostic);
      errors += severity == DiagnosticSeverity::Error ? 1 : 0;
      warnings += severity == DiagnosticSeverity::Warning ? 1 : 0;
      failed = failed || reaches(severity, options.fail_on);
      if (!reaches(severity, options.shown)) {
        continue;
      }
      const Place start = place_of(lines, diagnostic->range.start);
      if (options.json) {
        const Place end = place_of(lines, diagnostic->range.end);
        json_out.push_back({
            {"path", input.path},
            {"range",
             {{"start", {{"line", start.line}, {"column", start.column}}},
              {"end", {{"line", end.line}, {"column", end.column}}}}},
            {"severity", severity_name(severity)},
            {"message", diagnostic->message},
            {"source", diagnostic->source.value_or("tarvik")},
        });
        if (diagnostic->code) {
          json_out.back()["code"] = *diagnostic->code;
        }
      } else {
        // The rule's code in brackets after the severity, as compilers print a warning's flag.
        const std::string code = diagnostic->code ? "[" + *diagnostic->code + "]" : "";
        text_out += input.path + ":" + std::to_string(start.line) + ":" +
                    std::to_string(start.column) + ": " + severity_name(severity) + code + ": " +
                    diagnostic->message + "\n";
      }
    }
  }

  if (options.json) {
    const nlohmann::json document = {
        {"files", results.size()},
        {"errors", errors},
        {"warnings", warnings},
        {"diagnostics", std::move(json_out)},
    };
    text_out = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  } else {
    text_out += plural(results.size(), "file") + " checked, " + plural(errors, "error") + ", " +
                plural(warnings, "warning") + "\n";
  }
  std::fwrite(text_out.data(), 1, text_out.size(), stdout);
  std::fflush(stdout);
#ifndef __SANITIZE_ADDRESS__
  // The process ends next and the system takes its memory back at once; taking the trees and
  // tables apart one allocation at a time would cost about a fifth of the run. (Sanitizer
  // builds free it, so their leak check still covers the command.)
  (void)analyzer.release();
#endif
  if (trouble) {
    return kTrouble;
  }
  return failed ? kFound : kSuccess;
}

} // namespace tarvik::cli
