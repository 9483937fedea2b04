// The URL module is checked against Node's built-in WHATWG `URL` class (and its
// `url.fileURLToPath` / `url.pathToFileURL`), which serve as the reference implementation.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/Url.h"

namespace tarvik {
namespace {

using json = nlohmann::json;

// A URL to parse, and the base to resolve it against when it is a relative reference.
struct Case {
  std::string input;
  std::optional<std::string> base;
};

// Built once and shared by node_results and the test, so result i from node belongs to case i
// here.
const std::vector<Case> &url_cases() {
  static const std::vector<Case> cases = {
      // Files as editors send them.
      {"file:///home/user/project/a.q", {}},
      {"file:///home/user/My%20Project/a.q", {}},
      {"file:///home/user/My Project/a.q", {}},
      {"file:///home/user/caf%C3%A9.q", {}},
      {"file:///home/user/café.q", {}},
      {"file:///home/user/%e2%82%ac.q", {}},
      {"file:///home/user/x%2Fy.q", {}},
      {"file:///home/user/a%25b.q", {}},
      {"file:///tmp/[x]{y}`z`^|.q", {}},
      {"file:///tmp/a\"b<c>.q", {}},
      {"file:///tmp/a.q?x=1#frag", {}},
      {"file:///tmp/a.q?x y#f g", {}},
      {"file://localhost/etc/x.q", {}},
      {"file://LOCALHOST/etc/x.q", {}},
      {"file://server/share/x.q", {}},
      {"file:/a/b.q", {}},
      {"file:a/b.q", {}},
      {"file:", {}},
      {"file://", {}},
      {"FILE:///A/B.Q", {}},
      {"File:///x/./y/../z.q", {}},
      {"file:///a/b/../../../c.q", {}},
      {"file:///a/%2e%2E/b/%2e/c.q", {}},
      {"file:///a/b/.", {}},
      {"file:///a/b/..", {}},
      {"file:\\\\server\\share\\x.q", {}},
      {"file:///C:/Users/me/a.q", {}},
      {"file:///c%3A/Users/me/a.q", {}},
      {"file:///C|/Users/me/a.q", {}},
      {"file://C:/Users/me/a.q", {}},
      {"file:///C:/../../x.q", {}},
      {"file:C:\\dir\\a.q", {}},
      {"  \tfile:///a\n/b.q \r\n", {}},
      {"file:///%00\x01.q", {}},
      // Other special schemes.
      {"HTTP://Example.COM:80/a/../b?c d#e f", {}},
      {"https://example.com:443/", {}},
      {"https://example.com:8443", {}},
      {"http://user:p@ss@host/x", {}},
      {"http://us er:pa ss@host/x", {}},
      {"http://@host/", {}},
      {"http://[1::2::3]/", {}},
      {"http://4294967296/", {}},
      {"http://1.2.3.4.5/", {}},
      {"http://example.com./", {}},
      {"http://ex%41mple.com/", {}},
      {"http://exa mple.com/", {}},
      {"http://host:65536/", {}},
      {"http://host:12ab/", {}},
      {"http:/\\host\\a\\b", {}},
      {"http:host/a", {}},
      {"http://", {}},
      {"https://h/a'b?c'd", {}},
      {"ws://h:80/", {}},
      {"ftp://h:21/", {}},
      // Non-special schemes.
      {"untitled:Untitled-1", {}},
      {"untitled:Untitled 1", {}},
      {"untitled:/tmp/x y.q", {}},
      {"UNTITLED:x#y", {}},
      {"git:/a/b/../c?ref=1", {}},
      {"vscode-notebook-cell://host/a/b.q#cell 1", {}},
      {"foo://Host:99/a'b?c'd", {}},
      {"foo://h^st/", {}},
      {"foo:/.//p", {}},
      {"mailto:Someone@Example.com", {}},
      {"a+b.c-d:xyz", {}},
      // Not URLs.
      {"", {}},
      {"not a url", {}},
      {"/home/user/a.q", {}},
      {"1http://x/", {}},
      {":foo", {}},
      // Relative references.
      {"b.q", std::string("file:///dir/a.q")},
      {"../b.q?q", std::string("file:///dir/sub/a.q")},
      {"//other/x", std::string("file:///dir/a.q")},
      {"/C:/x", std::string("file:///D:/dir/a.q")},
      {"x", std::string("file:///D:/")},
      {"?y", std::string("http://h/a/b?x#f")},
      {"#g", std::string("untitled:abc")},
      {"x", std::string("untitled:abc")},
  };
  return cases;
}

// Paths turned into file URLs by pathToFileURL, including relative ones, which node resolves
// against its working directory.
const std::vector<std::string> &path_cases() {
  static const std::vector<std::string> cases = {
      "/home/user/a.q",   "/home/user/My Project/a b.q",
      "/tmp/café/€.q",    "/tmp/100%/a#b?c.q",
      "/tmp/back\\slash", "/tmp/[x]{y}^|`\"<>.q",
      "/a/./b/../c/",     "/",
      "/tmp//double",     "relative/x.q",
      "../up.q",          "/tmp/tab\there",
  };
  return cases;
}

// Runs node on the case tables; nullopt when node is not installed.
std::optional<json> node_results() {
  // The shell exits nonzero when node cannot be run, which makes the test skip rather than fail.
  if (std::system("node --version >/dev/null 2>&1") != 0) {
    return std::nullopt;
  }
  json input = {{"urls", json::array()}, {"paths", path_cases()}};
  for (const auto &c : url_cases()) {
    // base is left out when absent so the script sees undefined and calls the one-argument URL
    // constructor.
    input["urls"].push_back(c.base ? json{{"input", c.input}, {"base", *c.base}}
                                   : json{{"input", c.input}});
  }
  const auto dir = std::filesystem::temp_directory_path();
  // The process id keeps parallel runs from sharing an input file.
  const auto in_path = dir / ("tarvik-url-cases-" + std::to_string(::getpid()) + ".json");
  std::ofstream(in_path) << input.dump();
  // For each URL the script emits null when the URL constructor throws. Otherwise it emits href
  // and path, which is null when fileURLToPath throws. Each path maps to the href of its file URL.
  const std::string script = R"(
    const fs = require('fs'); const url = require('url');
    const input = JSON.parse(fs.readFileSync(process.argv[1], 'utf8'));
    const urls = input.urls.map(c => {
      let u;
      try { u = c.base === undefined ? new URL(c.input) : new URL(c.input, c.base); }
      catch (e) { return null; }
      let path = null;
      try { path = url.fileURLToPath(u); } catch (e) {}
      return { href: u.href, path };
    });
    const paths = input.paths.map(p => url.pathToFileURL(p).href);
    process.stdout.write(JSON.stringify({ urls, paths }));
  )";
  // The script goes through an environment variable that the shell expands inside double quotes,
  // so its quotes need no escaping on the command line.
  const std::string command = "node -e \"$TARVIK_URL_SCRIPT\" " + in_path.string();
  setenv("TARVIK_URL_SCRIPT", script.c_str(), 1);
  FILE *pipe = popen(command.c_str(), "r");
  std::string output;
  char chunk[4096];
  size_t n = 0;
  // A failed popen leaves pipe null; the loop then reads nothing and status becomes -1.
  while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output.append(chunk, n);
  }
  const int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove(in_path);
  if (status != 0) {
    ADD_FAILURE() << "node failed: " << output;
    // The null json returned here fails the is_object check in the test.
    return json();
  }
  return json::parse(output);
}

TEST(Url, AgreesWithNode) {
  const auto reference = node_results();
  if (!reference) {
    GTEST_SKIP() << "node is not installed";
  }
  ASSERT_TRUE(reference->is_object());
  const auto &urls = url_cases();
  ASSERT_EQ((*reference)["urls"].size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    const auto &expected = (*reference)["urls"][i];
    std::optional<Url> base;
    if (urls[i].base) {
      base = parse_url(*urls[i].base);
      ASSERT_TRUE(base) << *urls[i].base;
    }
    // The base is parsed by the same code, so a base it rejects fails the case before the input is
    // tried.
    const auto parsed = parse_url(urls[i].input, base ? &*base : nullptr);
    SCOPED_TRACE("input \"" + urls[i].input + "\"" +
                 (urls[i].base ? " base " + *urls[i].base : ""));
    // node threw for this input, so parse_url must refuse it too.
    if (expected.is_null()) {
      EXPECT_FALSE(parsed) << "parsed as " << parsed->serialize();
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serialize(), expected["href"].get<std::string>());
    const auto path = file_url_to_path(*parsed);
    // A null path from node means file_url_to_path must give nothing; otherwise the paths must
    // agree exactly.
    if (expected["path"].is_null()) {
      EXPECT_FALSE(path) << *path;
    } else {
      EXPECT_EQ(path, expected["path"].get<std::string>());
    }
    // A serialized URL is a fixed point of parsing.
    const auto again = parse_url(parsed->serialize());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->serialize(), parsed->serialize());
  }
  const auto &paths = path_cases();
  ASSERT_EQ((*reference)["paths"].size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(path_to_file_url(paths[i]), (*reference)["paths"][i].get<std::string>())
        << "path " << paths[i];
  }
}

// IP address and international hosts serve no editor's document URIs; rather than being given a
// second, unnormalised spelling they are refused (Node would rewrite them).
TEST(Url, RejectsAddressAndInternationalHosts) {
  // IPv6, dotted, hex and octal IPv4 addresses and a non-ASCII host are all refused, for special
  // and non-special schemes alike.
  for (const std::string input :
       {"http://[::1]:8080/", "http://192.168.0.1/", "http://0x7f.1/", "http://010.0.0.1/",
        "file://127.0.0.1/x.q", "http://Bücher.example/", "foo://[::1]/"}) {
    EXPECT_FALSE(parse_url(input)) << input;
  }
  // A trailing dot and a host containing digits are still ordinary names and parse.
  EXPECT_TRUE(parse_url("http://example.com./"));
  EXPECT_TRUE(parse_url("file://server1/share/x.q"));
}

TEST(Url, FilePathRoundTrip) {
  // Spaces, "%", "#", "?", non-ASCII and backslashes in a path survive the trip to a file URL and
  // back.
  for (const std::string path : {"/home/u/a b/c%d#e?.q", "/tmp/ünï/€.q", "/x/back\\slash.k"}) {
    EXPECT_EQ(file_url_to_path(path_to_file_url(path)), path);
  }
  // Node rejects a malformed escape; a stray "%" is kept as it is here.
  EXPECT_EQ(file_url_to_path("file:///home/user/100%.q"), "/home/user/100%.q");
  // Only file URLs convert to paths, and text that is not a URL gives no path either.
  EXPECT_FALSE(file_url_to_path("untitled:Untitled-1"));
  EXPECT_FALSE(file_url_to_path("not a url"));
}

} // namespace
} // namespace tarvik
