/*
 * Holds the usage texts printed by --help, the version line and the splitter that turns a
 * command's words into options and operands. A command builds one Arguments with its own usage
 * text, calls next_option until it answers nothing, and calls value() right after each option that
 * takes one, before the next call to next_option. Operands pile up in order while options are
 * scanned, so operands() is complete only once next_option has answered nothing. usage_error and
 * unknown_option print the command's usage text and answer the usage exit status, which a command
 * can return directly.
 */
#include "main/CommandLine.h"

namespace tarvik::cli {

// Each usage text ends in a line break, so usage_error can print one right after its message and a
// blank line.
const char *const kMainUsage = R"(Usage: tarvik [--stdio]
       tarvik COMMAND [OPTIONS] [PATH...]

A language server, linter and formatter for q and k.

Without a command, tarvik serves the Language Server Protocol on standard input and output
(--stdio and --clientProcessId=PID, which editor clients pass, are accepted and change nothing).

Commands:
  check     report the diagnostics of q and k files, as the editor shows them
  format    rewrite q and k files in the canonical layout
  parse     print the syntax tree of a file

Options:
  -h, --help     print this help (tarvik COMMAND --help for a command's own)
  -V, --version  print the version

Settings come from tarvik.toml, found in the directory of the first PATH or one of its parents.
Exit status: 0 when all is well, 1 when a command found problems, 2 on a usage error or
unreadable input.
)";

const char *const kCheckUsage = R"(Usage: tarvik check [OPTIONS] [PATH...]

Analyses every q and k file under the PATHs (default: the current directory) together, so a
name defined in one file counts in all of them, and prints one line per diagnostic:

  path:line:column: severity[code]: message

sorted by path and position (line and column count from 1; the column counts characters),
followed by a summary line. The code names the rule that made the diagnostic (syntax-error,
undefined-name, unused-local, ...). Directories are searched for *.q and *.k files, leaving out
what `[workspace] exclude` of tarvik.toml names; symbolic links are followed once.

Options:
  --format text|json   output format (default text); json prints one document with every
                       diagnostic's path, range, severity, code, message and source
  --severity LEVEL     lowest severity shown: error, warning, information or hint
                       (default warning)
  --fail-on LEVEL      lowest severity that makes the exit status 1 (default error)
  -h, --help           print this help

Exit status: 0 when no diagnostic at or above the --fail-on level was found, 1 when one was,
2 on a usage error, a malformed tarvik.toml or a file that cannot be read.
)";

const char *const kFormatUsage = R"(Usage: tarvik format [OPTIONS] [PATH...]
       tarvik format -

Rewrites every q and k file under the PATHs (default: the current directory) in the canonical
layout, the one the editor's "Format Document" gives. A file is replaced atomically and keeps its
permissions; a file already in layout is not touched. With "-", reads standard input and writes
the formatted text to standard output.

Options:
  --check      write nothing; list the files that would change and exit 1 if there are any
  --diff       write nothing; print a unified diff of the changes and exit 1 if there are any
  -h, --help   print this help

Layout settings come from the [format] table of tarvik.toml. A file that is not valid UTF-8 is
reported and left alone; so are statements the formatter cannot lay out safely.

Exit status: 0 when done (or nothing would change), 1 when --check or --diff found files that
would change, 2 on a usage error, a malformed tarvik.toml or a file that cannot be read or
written.
)";

const char *const kParseUsage = R"(Usage: tarvik parse [--lang q|k] FILE

Prints the syntax tree of FILE ("-" for standard input) as an S-expression, one node per line
with its range as [row, column] - [row, column] (counted from 0, columns in bytes), in the
notation of the grammar's corpus tests.

Options:
  --lang q|k   the grammar to use (default: k for *.k files, q otherwise)
  -h, --help   print this help

Exit status: 0 when the tree has no error, 1 when it has one, 2 on a usage error or unreadable
input.
)";

// Without TARVIK_VERSION defined at build time, the line is the bare program name.
std::string version_line() {
#ifdef TARVIK_VERSION
  return std::string("tarvik ") + TARVIK_VERSION;
#else
  return "tarvik";
#endif
}

Arguments::Arguments(std::span<char *const> args, std::string_view command, const char *usage)
    : args_(args), command_(command), usage_(usage) {}

std::optional<std::string> Arguments::next_option() {
  // Cleared first so that value(), or has_inline_value(), after an option without "=" never sees
  // the previous option's inline value.
  inline_value_.reset();
  while (next_ < args_.size()) {
    std::string_view word = args_[next_++];
    // Operands are kept and the scan goes on; for the words "a --check b", the first call answers
    // "--check" with operands ["a"], and the next keeps "b" and answers nothing.
    if (options_done_ || word == "-" || !word.starts_with('-')) {
      operands_.emplace_back(word);
      continue;
    }
    // The "--" itself is dropped; every later word, even "-x", becomes an operand.
    if (word == "--") {
      options_done_ = true;
      continue;
    }
    // Only long options are split at the first "=": "--format=json" answers "--format" and holds
    // "json" for value(), while "-f=json" is answered whole.
    if (word.starts_with("--")) {
      const auto equals = word.find('=');
      if (equals != std::string_view::npos) {
        inline_value_ = std::string(word.substr(equals + 1));
        return std::string(word.substr(0, equals));
      }
    }
    // Short options are not unbundled: "-hV" is answered as one unknown option.
    return std::string(word);
  }
  return std::nullopt;
}

// An inline value is handed out once; otherwise the next word is taken whatever it looks like, so
// "--format --check" takes "--check" as the format.
std::optional<std::string> Arguments::value() {
  if (inline_value_) {
    auto value = std::move(*inline_value_);
    inline_value_.reset();
    return value;
  }
  if (next_ < args_.size()) {
    return std::string(args_[next_++]);
  }
  // The option named is the last word consumed, the one next_option just answered; the guard
  // covers a call made before any word was read.
  const std::string_view option = next_ > 0 ? std::string_view(args_[next_ - 1]) : "";
  usage_error("option '" + std::string(option) + "' needs a value");
  return std::nullopt;
}

int Arguments::usage_error(std::string_view message) const {
  // The message is a string_view that need not end in a null byte, so it is printed with an
  // explicit length.
  std::fprintf(stderr, "tarvik %s: %.*s\n\n%s", command_.c_str(), static_cast<int>(message.size()),
               message.data(), usage_);
  return kTrouble;
}

} // namespace tarvik::cli
