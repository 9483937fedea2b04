/*
 * Bookkeeping for WalkResults: counting the results of each kind, clearing them, moving every
 * result of another set onto the end, and taking over a slice of another set while shifting its
 * positions. sizes() marks where a part ends, and take() uses two such Sizes to carry one
 * top-level node's results over into a new analysis.
 */
#include "analyzer/Document.h"

namespace tarvik {
namespace {

template <typename T> uint32_t size32(const std::vector<T> &items) {
  return static_cast<uint32_t>(items.size());
}

uint32_t moved(uint32_t value, int64_t by) { return static_cast<uint32_t>(int64_t{value} + by); }

void move_rows(lsp::Range &range, int64_t rows) {
  range.start.line = moved(range.start.line, rows);
  range.end.line = moved(range.end.line, rows);
}

template <typename T> void append_all(std::vector<T> &to, std::vector<T> &from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

template <typename T, typename Shift>
void take_part(std::vector<T> &to, std::vector<T> &from, uint32_t begin, uint32_t end,
               Shift &&shift) {
  // Elements are moved out but stay in `from`, so `from` keeps its size; `begin` and `end` must
  // lie within it.
  for (uint32_t i = begin; i < end; ++i) {
    to.push_back(std::move(from[i]));
    shift(to.back());
  }
}

} // namespace

WalkResults::Sizes WalkResults::sizes() const {
  return {size32(diagnostics), size32(definitions), size32(signatures),
          size32(globals),     size32(tokens),      size32(spans)};
}

void WalkResults::clear() {
  diagnostics.clear();
  definitions.clear();
  signatures.clear();
  globals.clear();
  tokens.clear();
  spans.clear();
}

void WalkResults::append(WalkResults &from) {
  append_all(diagnostics, from.diagnostics);
  append_all(definitions, from.definitions);
  append_all(signatures, from.signatures);
  append_all(globals, from.globals);
  append_all(tokens, from.tokens);
  append_all(spans, from.spans);
}

void WalkResults::take(WalkResults &from, const Sizes &begin, const Sizes &end, int64_t rows,
                       int64_t bytes) {
  take_part(diagnostics, from.diagnostics, begin.diagnostics, end.diagnostics,
            [&](lsp::Diagnostic &d) { move_rows(d.range, rows); });
  take_part(definitions, from.definitions, begin.definitions, end.definitions,
            [&](lsp::SymbolInformation &s) { move_rows(s.location.range, rows); });
  // Signatures and globals record no position, so they are taken unchanged.
  take_part(signatures, from.signatures, begin.signatures, end.signatures, [](auto &) {});
  take_part(globals, from.globals, begin.globals, end.globals, [](auto &) {});
  // Tokens here are absolute, so only their line moves.
  take_part(tokens, from.tokens, begin.tokens, end.tokens,
            [&](lsp::SemanticToken &t) { t.line = moved(t.line, rows); });
  // Spans are placed by byte offset, so they move by `bytes` rather than by `rows`.
  take_part(spans, from.spans, begin.spans, end.spans,
            [&](NamespaceSpan &s) { s.start_byte = moved(s.start_byte, bytes); });
}

} // namespace tarvik
