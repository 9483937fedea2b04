// The command line end to end: the built executable run on a copy of tests/cli/fixtures in a
// scratch directory, checking what it prints, what it writes and its exit status.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs TARVIK_EXE with `args` in `cwd`, standard input from `input`; output goes through files
// so neither stream can fill up and block the child.
Result tarvik(const fs::path &cwd, const std::vector<std::string> &args,
              const std::string &input = "") {
  const fs::path io = cwd / ".." / "io";
  fs::create_directories(io);
  std::ofstream(io / "in", std::ios::binary) << input;
  std::vector<char *> argv{const_cast<char *>(TARVIK_EXE)};
  for (const auto &arg : args) {
    argv.push_back(const_cast<char *>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto redirect = [](const fs::path &path, int flags, int fd) {
      const int opened = ::open(path.c_str(), flags, 0644);
      if (opened < 0 || ::dup2(opened, fd) < 0) {
        ::_exit(127);
      }
      ::close(opened);
    };
    redirect(io / "in", O_RDONLY, STDIN_FILENO);
    redirect(io / "out", O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    redirect(io / "err", O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
    if (::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(TARVIK_EXE, argv.data());
    ::_exit(127);
  }
  Result run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = slurp(io / "out");
  run.err = slurp(io / "err");
  return run;
}

class Cli : public ::testing::Test {
protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tarvik-cli-XXXXXX").string();
    scratch_ = ::mkdtemp(templ.data());
    root_ = scratch_ / "fixtures";
    fs::copy(fs::path(TARVIK_SOURCE_DIR) / "tests/cli/fixtures", root_,
             fs::copy_options::recursive);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  fs::path dir(const std::string &name) const { return root_ / name; }

  fs::path scratch_;
  fs::path root_;
};

// Output and exit status of `check` and of the usage errors, one row per case.
struct Case {
  const char *name;
  const char *dir; // under fixtures/
  std::vector<std::string> args;
  int status;
  std::string out;        // the whole standard output
  std::string err_starts; // the start of standard error ("" expects none)
};

TEST_F(Cli, CheckAndUsage) {
  const std::string main_error =
      "app/main.q:2:9: error[unused-parameter]: 'unused' is defined but never used. "
      "Allowed unused args must match /_$/u.\n";
  const std::string main_warning =
      "app/main.q:2:40: warning[undefined-name]: cannot find name 'nowhere'\n";
  // The column counts characters: an emoji (two UTF-16 units) and an accented letter before it.
  const std::string warn_warning =
      "app/warn.q:1:30: warning[undefined-name]: cannot find name 'missing'\n";
  const std::vector<Case> cases = {
      {"clean tree", "project", {"check", "lib"}, 0, "1 file checked, 0 errors, 0 warnings\n", ""},
      {"clean k file",
       "project",
       {"check", "calc.k"},
       0,
       "1 file checked, 0 errors, 0 warnings\n",
       ""},
      {"warnings only pass",
       "project",
       {"check", "app/warn.q"},
       0,
       warn_warning + "1 file checked, 0 errors, 1 warning\n",
       ""},
      {"warnings fail on warning",
       "project",
       {"check", "--fail-on", "warning", "app/warn.q"},
       1,
       warn_warning + "1 file checked, 0 errors, 1 warning\n",
       ""},
      // helper comes from lib/, .ext.call from [lint] globals, vendor/ is excluded.
      {"errors, whole tree",
       "project",
       {"check"},
       1,
       main_error + main_warning + warn_warning + "4 files checked, 1 error, 2 warnings\n",
       ""},
      {"severity error hides warnings",
       "project",
       {"check", "--severity=error", "."},
       1,
       main_error + "4 files checked, 1 error, 2 warnings\n",
       ""},
      {"hints on request",
       "format",
       {"check", "--severity", "hint", "messy.q"},
       0,
       "messy.q:2:1: hint[missing-semicolon]: Missing a semicolon\n"
       "messy.q:3:22: hint[missing-semicolon]: Missing a semicolon\n"
       "1 file checked, 0 errors, 0 warnings\n",
       ""},
      {"missing path",
       "project",
       {"check", "nothere"},
       2,
       "0 files checked, 0 errors, 0 warnings\n",
       "nothere: error: No such file or directory"},
      {"malformed tarvik.toml", "badconfig", {"check"}, 2, "", "",
       /* checked below: the file, its line and the reason */},
      {"unknown option",
       "project",
       {"check", "--frobnicate"},
       2,
       "",
       "tarvik check: unknown option '--frobnicate'\n\nUsage: tarvik check"},
      {"bad level",
       "project",
       {"check", "--severity", "loud"},
       2,
       "",
       "tarvik check: --severity must be error, warning, information or hint"},
      {"missing value",
       "project",
       {"check", "--format"},
       2,
       "",
       "tarvik check: option '--format' needs a value"},
      {"unknown command", "project", {"lint"}, 2, "", "tarvik: unknown command 'lint'\n\nUsage:"},
      {"unknown top option",
       "project",
       {"--frobnicate"},
       2,
       "",
       "tarvik: unknown option '--frobnicate'"},
      {"version", "project", {"--version"}, 0, "tarvik " TARVIK_VERSION "\n", ""},
      {"parse without file", "project", {"parse"}, 2, "", "tarvik parse: expects one FILE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = tarvik(dir(c.dir), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.err_starts.empty() && std::string(c.name) != "malformed tarvik.toml") {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT(run.err, StartsWith(c.err_starts));
    }
  }
  const Result bad = tarvik(dir("badconfig"), {"check"});
  EXPECT_THAT(bad.err, HasSubstr("badconfig/tarvik.toml: error: line 1: "));
  // An unknown key is a warning naming it; the run goes on.
  const Result unknown = tarvik(dir("unknownkey"), {"check"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.out, "1 file checked, 0 errors, 0 warnings\n");
  EXPECT_THAT(unknown.err,
              HasSubstr("unknownkey/tarvik.toml: warning: line 2: unknown key `format.colour`\n"));
}

// No arguments, and the flags editor clients pass, serve the protocol: an initialize request gets
// its answer.
TEST_F(Cli, ServesTheProtocolWithoutArgumentsOrWithStdio) {
  const auto frame = [](const std::string &body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string input =
      frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,)"
            R"("rootUri":null,"capabilities":{}}})") +
      frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
      frame(R"({"jsonrpc":"2.0","method":"exit"})");
  for (const auto &args : std::vector<std::vector<std::string>>{
           {}, {"--stdio"}, {"--stdio", "--clientProcessId=4321"}, {"--clientProcessId", "7"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    const Result run = tarvik(dir("project"), args, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr(R"("id":1,"jsonrpc":"2.0","result":{"capabilities":)"));
    EXPECT_THAT(run.out, HasSubstr(R"("id":2)"));
  }
}

TEST_F(Cli, HelpTexts) {
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"--help"}, {"check", "--help"}, {"format", "-h"}, {"parse", "--help"}}) {
    const Result run = tarvik(dir("project"), args);
    EXPECT_EQ(run.status, 0) << args.front();
    EXPECT_THAT(run.out, StartsWith("Usage: tarvik")) << args.front();
    EXPECT_THAT(run.out, HasSubstr("Exit status")) << args.front();
  }
}

TEST_F(Cli, CheckJson) {
  const Result run = tarvik(dir("project"), {"check", "--format", "json"});
  EXPECT_EQ(run.status, 1);
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["files"], 4);
  EXPECT_EQ(document["errors"], 1);
  EXPECT_EQ(document["warnings"], 2);
  ASSERT_EQ(document["diagnostics"].size(), 3u);
  const auto &last = document["diagnostics"][2];
  EXPECT_EQ(last["path"], "app/warn.q");
  EXPECT_EQ(last["severity"], "warning");
  EXPECT_EQ(last["message"], "cannot find name 'missing'");
  EXPECT_EQ(last["source"], "tarvik");
  EXPECT_EQ(last["code"], "undefined-name");
  EXPECT_EQ(last["range"], nlohmann::json::parse(R"({"start": {"line": 1, "column": 30},
                                                     "end": {"line": 1, "column": 37}})"));
}

// Unreadable input: a file that is not UTF-8 and a link loop (which is walked once, not
// forever) in the checked tree.
TEST_F(Cli, CheckReportsUnreadableFilesAndSurvivesLinkLoops) {
  const fs::path lib = dir("project") / "lib";
  fs::create_directory_symlink(".", lib / "loop");
  fs::create_symlink("self.q", lib / "self.q");
  std::ofstream(lib / "latin1.q", std::ios::binary) << "name:\"caf\xe9\"\n";
  const Result run = tarvik(dir("project"), {"check", "lib"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "lib/latin1.q: error: not valid UTF-8\n");
  EXPECT_EQ(run.out, "1 file checked, 0 errors, 0 warnings\n");
}

TEST_F(Cli, FormatInPlace) {
  const fs::path messy = dir("format") / "messy.q";
  const fs::path tidy = dir("format") / "tidy.q";
  fs::permissions(messy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before_tidy {};
  ASSERT_EQ(::stat(tidy.c_str(), &before_tidy), 0);

  const Result run = tarvik(dir("format"), {"format"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "1 of 2 files reformatted\n");
  EXPECT_EQ(slurp(messy), "square: {[x] x * x };\n\ncube: {[x] x * square x };\n");
  EXPECT_EQ(fs::status(messy).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The file already in layout is the same file, never rewritten.
  struct stat after_tidy {};
  ASSERT_EQ(::stat(tidy.c_str(), &after_tidy), 0);
  EXPECT_EQ(after_tidy.st_ino, before_tidy.st_ino);
  EXPECT_EQ(after_tidy.st_mtim.tv_nsec, before_tidy.st_mtim.tv_nsec);
  // No temporary file is left behind, and a second run changes nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir("format")), fs::directory_iterator()), 2);
  const Result again = tarvik(dir("format"), {"format", "--check"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
}

TEST_F(Cli, FormatCheckAndDiffWriteNothing) {
  const std::string original = slurp(dir("format") / "messy.q");
  const Result check = tarvik(dir("format"), {"format", "--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "would reformat messy.q\n");
  EXPECT_EQ(check.err, "1 of 2 files would be reformatted\n");

  const Result diff = tarvik(dir("format"), {"format", "--diff", "messy.q"});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "--- messy.q\n+++ messy.q\n@@ -1,3 +1,3 @@\n"
                      "-square:{[x]   x*x}\n+square: {[x] x * x };\n \n"
                      "-cube:{[x] x*square x}\n+cube: {[x] x * square x };\n");
  EXPECT_EQ(slurp(dir("format") / "messy.q"), original);
}

// A diff with several hunks, applied with patch(1) to the original, gives what formatting in
// place gives; so does one over a file without a final line break.
TEST_F(Cli, FormatDiffAppliesToTheFormattedText) {
  std::string many;
  for (int i = 0; i < 40; ++i) {
    many += i % 13 == 5 ? "f" + std::to_string(i) + ":{[x]x+" + std::to_string(i) + "}\n"
                        : "v" + std::to_string(i) + ": " + std::to_string(i) + ";\n";
  }
  const fs::path work = dir("format");
  std::ofstream(work / "many.q") << many;
  std::ofstream(work / "open.q") << "a:{[x]x}";
  for (const auto &[name, hunks] : {std::pair<std::string, size_t>{"many.q", 3}, {"open.q", 1}}) {
    SCOPED_TRACE(name);
    const Result diff = tarvik(work, {"format", "--diff", name});
    EXPECT_EQ(diff.status, 1);
    size_t found = 0;
    for (size_t at = diff.out.find("\n@@ "); at != std::string::npos;
         at = diff.out.find("\n@@ ", at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, hunks);
    std::ofstream(work / "change.diff") << diff.out;
    fs::copy_file(work / name, work / "patched.q");
    ASSERT_EQ(std::system(("cd '" + work.string() + "' && patch -s patched.q change.diff").c_str()),
              0);
    EXPECT_EQ(tarvik(work, {"format", name}).status, 0);
    EXPECT_EQ(slurp(work / "patched.q"), slurp(work / name));
    fs::remove(work / "patched.q");
  }
}

TEST_F(Cli, FormatStandardInput) {
  const Result run = tarvik(dir("format"), {"format", "-"}, "f:{[x]x+1}");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "f: {[x] x + 1 }");
  EXPECT_EQ(run.err, "");
  // Input that is not UTF-8 comes back unchanged, with an error.
  const Result bad = tarvik(dir("format"), {"format", "-"}, "s:\"\xff\"\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "s:\"\xff\"\n");
  EXPECT_THAT(bad.err, HasSubstr("not valid UTF-8"));
  const Result mixed = tarvik(dir("format"), {"format", "-", "messy.q"});
  EXPECT_EQ(mixed.status, 2);
}

// A read-only file and one that is not UTF-8 are reported and left as they are; the other
// files are still formatted.
TEST_F(Cli, FormatLeavesUnwritableAndNonUtf8FilesAlone) {
  const fs::path locked = dir("format") / "locked.q";
  const fs::path latin1 = dir("format") / "latin1.q";
  std::ofstream(locked) << "a:{x+1}\n";
  std::ofstream(latin1, std::ios::binary) << "a:{x+1}; s:\"caf\xe9\"\n";
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
  const Result run = tarvik(dir("format"), {"format"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("locked.q: error: not written: "));
  EXPECT_THAT(run.err, HasSubstr("latin1.q: error: not valid UTF-8; left unchanged"));
  EXPECT_EQ(slurp(locked), "a:{x+1}\n");
  EXPECT_EQ(slurp(latin1), "a:{x+1}; s:\"caf\xe9\"\n");
  EXPECT_EQ(fs::status(locked).permissions(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(slurp(dir("format") / "messy.q"),
            "square: {[x] x * x };\n\ncube: {[x] x * square x };\n");
}

TEST_F(Cli, ParsePrintsTheTreeWithRanges) {
  std::ofstream(dir("format") / "one.q") << "a:1\n";
  const Result run = tarvik(dir("format"), {"parse", "one.q"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, StartsWith("(script [0, 0] - [1, 0]\n  (expression_statement [0, 0] - "
                                  "[0, 3]\n    (assignment [0, 0] - [0, 3]\n      left: "
                                  "(local_identifier [0, 0] - [0, 1])"));
  const Result broken = tarvik(dir("format"), {"parse", "--lang", "k", "-"}, "f:{x+(}");
  EXPECT_EQ(broken.status, 1);
  EXPECT_THAT(broken.out, HasSubstr("ERROR"));
}

} // namespace
