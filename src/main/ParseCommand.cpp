// `tarvik parse`: the syntax tree of one file, for grammar work. Named nodes (and missing ones)
// print one per line, indented by depth, with field names and ranges:
//
//   (source_file [0, 0] - [1, 0]
//     (assignment [0, 0] - [0, 4]
//       name: (local_identifier [0, 0] - [0, 1]) ...
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "main/CommandLine.h"
#include "syntax/Parse.h"
#include "syntax/Syntax.h"

namespace tarvik::cli {
namespace {

std::string point_text(TSPoint point) { return fmt::format("[{}, {}]", point.row, point.column); }

// The tree as text. The walk is iterative, so any depth prints; it moves its own cursor rather
// than using syntax::walk because it prints each node's field name, which only the cursor knows.
std::string tree_text(const TSTree *tree) {
  std::string out;
  syntax::Cursor cursor(ts_tree_root_node(tree));
  std::vector<bool> open; // for every level entered: whether its node was written
  size_t depth = 0;       // written nodes open
  for (;;) {
    const TSNode node = cursor.node();
    const bool written = ts_node_is_named(node) || ts_node_is_missing(node);
    if (written) {
      if (!out.empty()) {
        out += '\n';
      }
      out.append(depth * 2, ' ');
      if (const char *field = cursor.field_name()) {
        out += field;
        out += ": ";
      }
      out += '(';
      if (ts_node_is_missing(node)) {
        out += "MISSING ";
        out +=
            ts_node_is_named(node) ? ts_node_type(node) : fmt::format("\"{}\"", ts_node_type(node));
      } else {
        out += ts_node_type(node);
      }
      out += ' ';
      out += point_text(ts_node_start_point(node));
      out += " - ";
      out += point_text(ts_node_end_point(node));
    }
    if (cursor.first_child()) {
      open.push_back(written);
      depth += written ? 1 : 0;
      continue;
    }
    if (written) {
      out += ')';
    }
    for (;;) {
      if (cursor.next_sibling()) {
        break;
      }
      if (!cursor.parent()) {
        out += '\n';
        return out;
      }
      if (open.back()) {
        out += ')';
        --depth;
      }
      open.pop_back();
    }
  }
}

} // namespace

int run_parse(std::span<char *const> args) {
  Arguments arguments(args, "parse", kParseUsage);
  std::optional<SourceLanguage> language;
  while (auto option = arguments.next_option()) {
    if (*option == "-h" || *option == "--help") {
      std::fputs(kParseUsage, stdout);
      return kSuccess;
    }
    if (*option == "--lang") {
      const auto value = arguments.value();
      if (!value) {
        return kTrouble;
      }
      if (*value != "q" && *value != "k") {
        return arguments.usage_error("--lang must be q or k, not '" + *value + "'");
      }
      language = language_from_id(*value);
    } else {
      return arguments.unknown_option(*option);
    }
  }
  if (arguments.operands().size() != 1) {
    return arguments.usage_error("expects one FILE");
  }
  const std::string &path = arguments.operands().front();
  std::string error;
  const auto text = path == "-" ? read_stdin(error) : read_file(path, error);
  if (!text) {
    std::fprintf(stderr, "%s: error: %s\n", path.c_str(), error.c_str());
    return kTrouble;
  }
  if (text->size() > std::numeric_limits<uint32_t>::max()) {
    std::fprintf(stderr, "%s: error: too large to parse\n", path.c_str());
    return kTrouble;
  }
  if (!language) {
    language = path == "-" ? SourceLanguage::q : language_of_path(path);
  }
  const TreePtr tree = parse(*language, *text);
  if (!tree) {
    std::fprintf(stderr, "%s: error: could not be parsed\n", path.c_str());
    return kTrouble;
  }
  const std::string out = tree_text(tree.get());
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ts_node_has_error(ts_tree_root_node(tree.get())) ? kFound : kSuccess;
}

} // namespace tarvik::cli
