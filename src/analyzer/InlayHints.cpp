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
#include <optional>
#include <string_view>

#include "syntax/NodeKind.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

// The byte offset in `text` of a protocol position whose line starts at `line_start` (none: the
// line is past the end of the text).
uint32_t byte_at(std::string_view text, std::optional<size_t> line_start, uint32_t character) {
  if (!line_start) {
    return static_cast<uint32_t>(text.size());
  }
  std::string_view line = text.substr(*line_start, text.find('\n', *line_start) - *line_start);
  return static_cast<uint32_t>(*line_start + to_point(line, 0, character).column);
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
  // Whether at least `count` lie in the span; asked after `any_in` with the same start.
  bool at_least(uint32_t end, size_t count) const {
    return next_ + count <= places_.size() && places_[next_ + count - 1] < end;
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
  HintFinder(const Document &document, const lsp::Range &range, const Workspace &workspace,
             InlayHintSettings settings)
      : document_(document), text_(document.text), kinds_(kinds_of(grammar_of(document.language))),
        positions_(document.text), workspace_(workspace), settings_(settings) {
    // One pass over the text: the starts of the range's lines, the brackets, and the places of
    // x, y and z.
    uint32_t line = 0;
    std::optional<size_t> from_line =
        range.start.line == 0 ? std::optional<size_t>(0) : std::nullopt;
    std::optional<size_t> to_line = range.end.line == 0 ? std::optional<size_t>(0) : std::nullopt;
    for (size_t i = 0; i < text_.size(); ++i) {
      char c = text_[i];
      if (c == '\n') {
        ++line;
        if (line == range.start.line) {
          from_line = i + 1;
        }
        if (line == range.end.line) {
          to_line = i + 1;
        }
      } else if (c == '[' || c == '{') {
        brackets_.add(i);
      } else if ((c == 'x' || c == 'y' || c == 'z') &&
                 (i + 1 == text_.size() || !is_name_character(text_[i + 1])) &&
                 (i == 0 || !is_name_character(text_[i - 1]) ||
                  (text_[i - 1] >= '0' && text_[i - 1] <= '9'))) {
        // Also after a digit: «2x» is a number and a name.
        implicit_names_.add(i);
      }
    }
    from_ = byte_at(text_, from_line, range.start.character);
    to_ = byte_at(text_, to_line, range.end.character);
  }

  syntax::Visit enter(TSNode node) {
    uint32_t start = ts_node_start_byte(node);
    uint32_t end = ts_node_end_byte(node);
    const Frame *parent = frames_.empty() ? nullptr : &frames_.back();
    if (parent != nullptr && parent->parameters != nullptr) {
      hint_argument(node, start, end); // a place of a call's arguments, in range or not
    }
    if (end < from_ || start > to_ || !ts_node_is_named(node)) {
      return syntax::Visit::skip; // outside the range, or a bracket or other token
    }
    NodeKind kind = kinds_.of(node);
    bool arguments_to_hint = kind == NodeKind::arguments && parent != nullptr &&
                             parent->kind == NodeKind::call && parent->parameters != nullptr;
    bool counting = !lambdas_.empty() && lambdas_.back().implicit;
    if (!arguments_to_hint && !brackets_.any_in(start, end) &&
        !(counting && implicit_names_.any_in(start, end))) {
      return syntax::Visit::skip;
    }
    Frame frame{kind};
    switch (kind) {
    case NodeKind::function_body:
      // Besides its own "{" (and the "[" of its list), a bracket inside is a call or a lambda.
      if (enter_function(node) ? !brackets_.at_least(end, 2) && !implicit_names_.any_in(start, end)
                               : !brackets_.at_least(end, 3)) {
        leave_function(node);
        return syntax::Visit::skip;
      }
      break;
    case NodeKind::formal_parameters:
      return syntax::Visit::skip; // read by enter_function
    case NodeKind::call:
      if (settings_.parameters) {
        frame.parameters = parameters_of(node);
      }
      // Besides its own "[", a bracket inside is a call or a lambda.
      if (frame.parameters == nullptr && !brackets_.at_least(end, 2) &&
          !(counting && implicit_names_.any_in(start, end))) {
        return syntax::Visit::skip;
      }
      break;
    case NodeKind::arguments:
      if (arguments_to_hint) {
        frame.parameters = parent->parameters;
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
    frames_.push_back(frame);
    return syntax::Visit::descend;
  }

  void leave(TSNode node) {
    NodeKind kind = frames_.back().kind;
    frames_.pop_back();
    if (kind == NodeKind::function_body) {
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
  // A node the walk is inside. For a call to a function with known parameters and for its
  // arguments, the parameters, and for the arguments, the index of the next place.
  struct Frame {
    NodeKind kind = NodeKind::other;
    const std::vector<lsp::ParameterInformation> *parameters = nullptr;
    size_t next_place = 0;
  };

  // A lambda the walk is inside: the parameters of its list, or, without a list, how many
  // parameters q gives it so far (see count_implicit).
  struct Lambda {
    bool implicit = false;
    NameTable parameters;
    int rank = 0;
  };

  // Enters a lambda; whether it has no parameter list.
  bool enter_function(TSNode body) {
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
    bool implicit = lambda.implicit;
    lambdas_.push_back(std::move(lambda));
    return implicit;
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

  // The parameters of the function `call` calls, when it names one with a signature and is no
  // parameter of the lambda it is in.
  const std::vector<lsp::ParameterInformation> *parameters_of(TSNode call) const {
    TSNode function = ts_node_named_child(call, 0);
    if (ts_node_is_null(function) || !is_callable_name(kinds_.of(function))) {
      return nullptr;
    }
    std::string_view name = node_text(text_, function);
    if (is_parameter(name)) {
      return nullptr; // whatever the caller passes
    }
    const lsp::SignatureHelp *signature = nullptr;
    std::string buffer;
    any_candidate(name, namespaces_at(document_.namespaces, ts_node_start_byte(function)), buffer,
                  [&](std::string_view candidate) {
                    signature = workspace_.signature(candidate, &document_);
                    return signature != nullptr;
                  });
    if (signature == nullptr || signature->signatures.empty()) {
      return nullptr;
    }
    return &signature->signatures.front().parameters;
  }

  // `node`, a child of the arguments of a call with known parameters: when it is a place (not a
  // ";" or a comment), the name of its parameter goes before it, unless the place is empty or
  // holds that very name.
  void hint_argument(TSNode node, uint32_t start, uint32_t end) {
    Frame &arguments = frames_.back();
    NodeKind kind = kinds_.of(node);
    if (kind != NodeKind::expression_statement && kind != NodeKind::return_statement &&
        kind != NodeKind::null_statement) {
      return;
    }
    size_t index = arguments.next_place++;
    if (index >= arguments.parameters->size() || kind == NodeKind::null_statement || start == end ||
        start < from_ || start > to_) {
      return;
    }
    const std::string &parameter = (*arguments.parameters)[index].label;
    if (parameter.empty() || node_text(text_, node) == parameter) {
      return;
    }
    hints_.push_back(
        {positions_.position(start, ts_node_start_point(node)), parameter + ":", true});
  }

  const Document &document_;
  std::string_view text_;
  const KindTable &kinds_;
  PositionMap positions_;
  const Workspace &workspace_;
  InlayHintSettings settings_;
  uint32_t from_ = 0; // the range, in bytes
  uint32_t to_ = 0;
  Places brackets_;             // every "[" and "{"
  Places implicit_names_;       // every x, y or z that no other name character touches
  std::vector<Frame> frames_;   // around the walk, innermost last
  std::vector<Lambda> lambdas_; // the same for lambdas
  std::vector<InlayHint> hints_;
};

} // namespace

std::vector<InlayHint> inlay_hints(const Workspace &workspace, const Document &document,
                                   const lsp::Range &range, InlayHintSettings settings) {
  if (!document.tree || (!settings.parameters && !settings.implicit)) {
    return {};
  }
  HintFinder finder(document, range, workspace, settings);
  syntax::walk(
      ts_tree_root_node(document.tree.get()), [&](TSNode node) { return finder.enter(node); },
      [&](TSNode node) { finder.leave(node); });
  return finder.take();
}

} // namespace tarvik
