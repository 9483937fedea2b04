// Inlay hints from one walk over the part of the tree that reaches into the requested range. The
// walk keeps the parameters of the lambdas it is inside: q functions do not see the names of the
// functions around them, so only the innermost one's count.
//
// Both kinds of hint need a bracket: a call has its "[" and a lambda its "{". The walk passes
// over every node whose text holds neither, unless it is in a lambda without a parameter list
// and its text holds a lone x, y or z, which the walk counts on the way; one pass over the text
// lists the places of both.
#include "analyzer/InlayHints.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "syntax/NodeKind.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

// The byte offset of `point` in `text`; the end of the text for a point past it.
uint32_t byte_at(std::string_view text, TSPoint point) {
  size_t row_start = 0;
  for (uint32_t row = 0; row < point.row; ++row) {
    row_start = text.find('\n', row_start);
    if (row_start == std::string_view::npos) {
      return static_cast<uint32_t>(text.size());
    }
    ++row_start;
  }
  return static_cast<uint32_t>(std::min(text.size(), row_start + point.column));
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Ascending byte offsets in a text, asked in the order of a pre-order walk whether any lies in
// the span of a node: spans start in ascending order, so the places before one are never asked
// about again and the answer costs nothing when there are none.
class Places {
public:
  void add(size_t place) { places_.push_back(static_cast<uint32_t>(place)); }
  bool any_in(uint32_t start, uint32_t end) {
    while (next_ < places_.size() && places_[next_] < start) {
      ++next_;
    }
    return next_ < places_.size() && places_[next_] < end;
  }

private:
  std::vector<uint32_t> places_;
  size_t next_ = 0;
};

bool is_callable_name(NodeKind kind) {
  switch (kind) {
  case NodeKind::local_identifier:
  case NodeKind::global_identifier:
  case NodeKind::reserved_identifier:
  case NodeKind::support_utility:
  case NodeKind::support_callback:
  case NodeKind::support_info:
  case NodeKind::support_http:
  case NodeKind::support_io:
  case NodeKind::support_internal:
  case NodeKind::support_json:
    return true;
  default:
    return false;
  }
}

class HintFinder {
public:
  HintFinder(const Document &document, const lsp::Range &range,
             const std::unordered_map<std::string, lsp::SignatureHelp> &signatures,
             InlayHintSettings settings)
      : document_(document), text_(document.text), kinds_(kinds_of(grammar_of(document.language))),
        positions_(document.text), signatures_(signatures), settings_(settings),
        from_(byte_at(text_, to_point(text_, range.start.line, range.start.character))),
        to_(byte_at(text_, to_point(text_, range.end.line, range.end.character))) {
    for (size_t i = 0; i < text_.size(); ++i) {
      char c = text_[i];
      if (c == '[' || c == '{') {
        brackets_.add(i);
      } else if ((c == 'x' || c == 'y' || c == 'z') &&
                 (i + 1 == text_.size() || !is_name_character(text_[i + 1])) &&
                 (i == 0 || !is_name_character(text_[i - 1]) ||
                  (text_[i - 1] >= '0' && text_[i - 1] <= '9'))) {
        // Also after a digit: «2x» is a number and a name.
        implicit_names_.add(i);
      }
    }
  }

  syntax::Visit enter(TSNode node) {
    uint32_t start = ts_node_start_byte(node);
    uint32_t end = ts_node_end_byte(node);
    if (end < from_ || start > to_) {
      return syntax::Visit::skip;
    }
    bool counting = !lambdas_.empty() && lambdas_.back().implicit;
    if (!brackets_.any_in(start, end) && !(counting && implicit_names_.any_in(start, end))) {
      return syntax::Visit::skip;
    }
    switch (kinds_.of(node)) {
    case NodeKind::function_body:
      enter_function(node);
      break;
    case NodeKind::formal_parameters:
      return syntax::Visit::skip; // read by enter_function
    case NodeKind::call:
      if (settings_.parameters) {
        hint_arguments(node);
      }
      break;
    case NodeKind::local_identifier:
      if (counting) {
        count_implicit(node_text(text_, node));
      }
      break;
    default:
      break;
    }
    return syntax::Visit::descend;
  }

  void leave(TSNode node) {
    if (kinds_.of(node) == NodeKind::function_body) {
      leave_function(node);
    }
  }

  // The hints in the order of the text.
  std::vector<InlayHint> take() {
    std::stable_sort(hints_.begin(), hints_.end(), [](const InlayHint &a, const InlayHint &b) {
      return a.position.line != b.position.line ? a.position.line < b.position.line
                                                : a.position.character < b.position.character;
    });
    return std::move(hints_);
  }

private:
  // A lambda the walk is inside: the parameters of its list, or, without a list, how many
  // parameters q gives it so far (see count_implicit).
  struct Lambda {
    bool implicit = false;
    NameTable parameters;
    int rank = 0;
  };

  void enter_function(TSNode body) {
    Lambda lambda;
    TSNode list{};
    syntax::for_each_child(body, [&](TSNode child) {
      if (kinds_.of(child) == NodeKind::formal_parameters) {
        list = child;
      }
      return ts_node_is_null(list) && !ts_node_is_named(child); // only the "{" comes before
    });
    lambda.implicit = ts_node_is_null(list);
    if (!lambda.implicit) {
      syntax::walk(list, [&](TSNode node) {
        if (kinds_.of(node) == NodeKind::local_identifier) {
          lambda.parameters.emplace(node_text(text_, node));
        }
        return syntax::Visit::descend;
      });
    }
    lambdas_.push_back(std::move(lambda));
  }

  // q gives a lambda without a list 3 parameters when it uses z, else 2 when it uses y, else 1
  // (the hint is left out when it uses none of them). Names inside the lambdas nested in it
  // belong to those.
  void count_implicit(std::string_view name) {
    int &rank = lambdas_.back().rank;
    if (name == "z") {
      rank = 3;
    } else if (name == "y") {
      rank = std::max(rank, 2);
    } else if (name == "x") {
      rank = std::max(rank, 1);
    }
  }

  void leave_function(TSNode body) {
    int rank = lambdas_.back().implicit ? lambdas_.back().rank : 0;
    lambdas_.pop_back();
    if (!settings_.implicit || rank == 0) {
      return;
    }
    TSPoint start = ts_node_start_point(body);
    TSPoint after_brace{start.row, start.column + 1};
    uint32_t after_brace_byte = ts_node_start_byte(body) + 1;
    if (after_brace_byte < from_ || after_brace_byte > to_) {
      return;
    }
    static constexpr std::string_view labels[] = {"[x]", "[x;y]", "[x;y;z]"};
    hints_.push_back(
        {positions_.position(after_brace_byte, after_brace), std::string(labels[rank - 1]), true});
  }

  // Whether `name` is a parameter of the innermost lambda: one of its list, or x, y or z in a
  // lambda without a list (using one of them makes it a parameter).
  bool is_parameter(std::string_view name) const {
    if (lambdas_.empty()) {
      return false;
    }
    const Lambda &lambda = lambdas_.back();
    return lambda.implicit ? name == "x" || name == "y" || name == "z"
                           : lambda.parameters.contains(name);
  }

  void hint_arguments(TSNode call) {
    TSNode function{};
    TSNode arguments{};
    syntax::for_each_child(call, [&](TSNode child) {
      if (!ts_node_is_named(child) || ts_node_is_extra(child)) {
        return;
      }
      if (ts_node_is_null(function)) {
        function = child;
      } else if (kinds_.of(child) == NodeKind::arguments) {
        arguments = child;
      }
    });
    if (ts_node_is_null(arguments) || !is_callable_name(kinds_.of(function))) {
      return;
    }
    std::string_view name = node_text(text_, function);
    if (is_parameter(name)) {
      return; // whatever the caller passes
    }
    const lsp::SignatureHelp *signature = nullptr;
    std::string buffer;
    any_candidate(name, namespaces_at(document_.namespaces, ts_node_start_byte(function)), buffer,
                  [&](std::string_view candidate) {
                    auto found = signatures_.find(std::string(candidate));
                    signature = found == signatures_.end() ? nullptr : &found->second;
                    return signature != nullptr;
                  });
    if (signature == nullptr || signature->signatures.empty()) {
      return;
    }
    const auto &parameters = signature->signatures.front().parameters;
    size_t index = 0;
    syntax::for_each_child(arguments, [&](TSNode argument) {
      NodeKind kind = kinds_.of(argument);
      if (kind != NodeKind::expression_statement && kind != NodeKind::return_statement &&
          kind != NodeKind::null_statement) {
        return true; // a ";" or a comment
      }
      if (index >= parameters.size()) {
        return false;
      }
      const std::string &parameter = parameters[index++].label;
      TSPoint start = ts_node_start_point(argument);
      if (kind == NodeKind::null_statement || parameter.empty() ||
          ts_node_start_byte(argument) == ts_node_end_byte(argument) ||
          ts_node_start_byte(argument) < from_ || ts_node_start_byte(argument) > to_ ||
          node_text(text_, argument) == parameter) {
        return true;
      }
      hints_.push_back(
          {positions_.position(ts_node_start_byte(argument), start), parameter + ":", true});
      return true;
    });
  }

  const Document &document_;
  std::string_view text_;
  const KindTable &kinds_;
  PositionMap positions_;
  const std::unordered_map<std::string, lsp::SignatureHelp> &signatures_;
  InlayHintSettings settings_;
  uint32_t from_; // the range, in bytes
  uint32_t to_;
  Places brackets_;             // every "[" and "{"
  Places implicit_names_;       // every x, y or z that no other name character touches
  std::vector<Lambda> lambdas_; // around the walk, innermost last
  std::vector<InlayHint> hints_;
};

} // namespace

std::vector<InlayHint>
inlay_hints(const Document &document, const lsp::Range &range,
            const std::unordered_map<std::string, lsp::SignatureHelp> &signatures,
            InlayHintSettings settings) {
  if (!document.tree || (!settings.parameters && !settings.implicit)) {
    return {};
  }
  HintFinder finder(document, range, signatures, settings);
  syntax::walk(
      ts_tree_root_node(document.tree.get()), [&](TSNode node) { return finder.enter(node); },
      [&](TSNode node) { finder.leave(node); });
  return finder.take();
}

} // namespace tarvik
