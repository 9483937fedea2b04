// Unified diffs by lines for `tarvik format --diff`.
//
// The edit script is Myers' greedy shortest-edit search over the lines between the common head
// and tail of the two texts, kept iterative. It stores the furthest reach of every diagonal for
// each edit distance to walk back from, which costs the square of the distance; past a budget
// the changed middle is given as one replacement instead, a correct diff that is not minimal.
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "main/CommandLine.h"

namespace tarvik::cli {
namespace {

constexpr size_t kContext = 3;
constexpr size_t kTraceBudget = size_t{1} << 25; // stored reaches, about 128 MB

enum class Op : uint8_t { keep, remove, insert };

// The lines of a text, each with its line break when it has one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// The shortest edit script turning a[lo_a, hi_a) into b[lo_b, hi_b), or a plain replacement when
// the search would outgrow the budget.
std::vector<Op> middle_script(const std::vector<std::string_view> &a,
                              const std::vector<std::string_view> &b, size_t lo_a, size_t hi_a,
                              size_t lo_b, size_t hi_b) {
  const auto n = static_cast<int64_t>(hi_a - lo_a);
  const auto m = static_cast<int64_t>(hi_b - lo_b);
  const auto same = [&](int64_t x, int64_t y) {
    return a[lo_a + static_cast<size_t>(x)] == b[lo_b + static_cast<size_t>(y)];
  };
  const auto replacement = [&] {
    std::vector<Op> ops(static_cast<size_t>(n), Op::remove);
    ops.insert(ops.end(), static_cast<size_t>(m), Op::insert);
    return ops;
  };
  // reach[d][k + d]: the furthest x on diagonal k (x - y) with d edits.
  std::vector<std::vector<int64_t>> reach;
  size_t stored = 0;
  int64_t found = -1;
  for (int64_t d = 0; d <= n + m && found < 0; ++d) {
    stored += static_cast<size_t>(2 * d + 1);
    if (stored > kTraceBudget) {
      return replacement();
    }
    std::vector<int64_t> row(static_cast<size_t>(2 * d + 1));
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x = 0;
      if (d > 0) {
        const auto &previous = reach.back();
        const auto at = [&](int64_t diagonal) {
          return previous[static_cast<size_t>(diagonal + d - 1)];
        };
        x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      }
      int64_t y = x - k;
      while (x < n && y < m && same(x, y)) {
        ++x;
        ++y;
      }
      row[static_cast<size_t>(k + d)] = x;
      if (x >= n && y >= m) {
        found = d;
      }
    }
    reach.push_back(std::move(row));
  }
  // Walk back from the end, collecting operations last first.
  std::vector<Op> ops;
  int64_t x = n;
  int64_t y = m;
  for (int64_t d = found; d > 0; --d) {
    const auto &previous = reach[static_cast<size_t>(d - 1)];
    const auto at = [&](int64_t diagonal) {
      return previous[static_cast<size_t>(diagonal + d - 1)];
    };
    const int64_t k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const int64_t previous_k = down ? k + 1 : k - 1;
    const int64_t previous_x = at(previous_k);
    const int64_t previous_y = previous_x - previous_k;
    const int64_t snake_x = down ? previous_x : previous_x + 1;
    for (; x > snake_x; --x, --y) {
      ops.push_back(Op::keep);
    }
    ops.push_back(down ? Op::insert : Op::remove);
    x = previous_x;
    y = previous_y;
  }
  for (; x > 0; --x) {
    ops.push_back(Op::keep);
  }
  std::reverse(ops.begin(), ops.end());
  return ops;
}

void append_line(std::string &out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (!line.ends_with('\n')) {
    out += "\n\\ No newline at end of file\n";
  }
}

} // namespace

std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view from_name, std::string_view to_name) {
  if (before == after) {
    return {};
  }
  const auto a = split_lines(before);
  const auto b = split_lines(after);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) {
    ++head;
  }
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<Op> ops(head, Op::keep);
  const auto middle = middle_script(a, b, head, a.size() - tail, head, b.size() - tail);
  ops.insert(ops.end(), middle.begin(), middle.end());
  ops.insert(ops.end(), tail, Op::keep);

  // Line numbers (from 0) in both texts before each operation.
  std::vector<size_t> at_a(ops.size() + 1);
  std::vector<size_t> at_b(ops.size() + 1);
  for (size_t i = 0; i < ops.size(); ++i) {
    at_a[i + 1] = at_a[i] + (ops[i] != Op::insert ? 1 : 0);
    at_b[i + 1] = at_b[i] + (ops[i] != Op::remove ? 1 : 0);
  }

  std::string out = fmt::format("--- {}\n+++ {}\n", from_name, to_name);
  size_t i = 0;
  while (i < ops.size()) {
    if (ops[i] == Op::keep) {
      ++i;
      continue;
    }
    // A hunk: from up to kContext kept lines before the change to up to kContext after the last
    // change that is at most 2 * kContext kept lines from the next.
    const size_t begin = i - std::min(i, kContext);
    size_t end = i;
    for (;;) {
      while (end < ops.size() && ops[end] != Op::keep) {
        ++end;
      }
      size_t kept = end;
      while (kept < ops.size() && ops[kept] == Op::keep) {
        ++kept;
      }
      if (kept < ops.size() && kept - end <= 2 * kContext) {
        end = kept;
        continue;
      }
      end = std::min(kept, end + kContext);
      break;
    }
    const size_t count_a = at_a[end] - at_a[begin];
    const size_t count_b = at_b[end] - at_b[begin];
    out += fmt::format("@@ -{},{} +{},{} @@\n", count_a == 0 ? at_a[begin] : at_a[begin] + 1,
                       count_a, count_b == 0 ? at_b[begin] : at_b[begin] + 1, count_b);
    for (size_t j = begin; j < end; ++j) {
      switch (ops[j]) {
      case Op::keep:
        append_line(out, ' ', a[at_a[j]]);
        break;
      case Op::remove:
        append_line(out, '-', a[at_a[j]]);
        break;
      case Op::insert:
        append_line(out, '+', b[at_b[j]]);
        break;
      }
    }
    i = end;
  }
  return out;
}

} // namespace tarvik::cli
