// The generated workspaces the workspace benchmarks share: 500, 1,000 and 2,000 q files of 100
// lines each in 20 folders. Every file defines functions, variables, a namespace and queries,
// and uses one global function, `helper`, defined by the first file, ten times.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace tarvik::bench {

namespace fs = std::filesystem;

inline std::string file_text(size_t file) {
  std::string out;
  for (size_t j = 0; j < 10; ++j) {
    std::string id = std::to_string(file) + "_" + std::to_string(j);
    out += "p" + id + ":{[x;y] z:x+y; z*2}\n";
    out += "q" + id + ":{[t;c] select from t where c>0}\n";
    out += "w" + id + ":til 10\n";
    out += "e" + id + ":p" + id + "[1;2]+helper[w" + id + "]\n";
    out += "if[e" + id + ">3;show e" + id + "]\n";
    out += "k" + id + ":`a`b`c!1 2 3\n";
    out += "s" + id + ":\"text \",string e" + id + "\n";
    out += "/ a comment line about " + id + "\n";
    out += "u" + id + ":{x*y}[2;3]\n";
    out += ".ns" + std::to_string(file) + ".d" + id + ":count k" + id + "\n";
  }
  return out;
}

struct Workspace {
  fs::path root;
  std::vector<std::string> files;
  size_t bytes = 0;
};

// The generated workspaces, made once and removed at exit.
class Workspaces {
public:
  Workspaces() {
    std::string templ = (fs::temp_directory_path() / "tarvik-bench-XXXXXX").string();
    base_ = ::mkdtemp(templ.data());
    for (size_t count : {500u, 1000u, 2000u}) {
      Workspace ws;
      ws.root = base_ / std::to_string(count);
      for (size_t i = 0; i < count; ++i) {
        fs::path dir = ws.root / ("dir" + std::to_string(i % 20));
        fs::create_directories(dir);
        fs::path path = dir / ("file" + std::to_string(i) + ".q");
        std::string text = file_text(i);
        if (i == 0) {
          text = "helper:{x+1}\n" + text;
        }
        std::ofstream(path) << text;
        ws.files.push_back(path.string());
        ws.bytes += text.size();
      }
      by_count_.emplace(count, std::move(ws));
    }
  }
  ~Workspaces() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  Workspaces(const Workspaces &) = delete;
  Workspaces &operator=(const Workspaces &) = delete;
  const Workspace &get(size_t count) const { return by_count_.at(count); }

private:
  fs::path base_;
  std::map<size_t, Workspace> by_count_;
};

inline const Workspaces &workspaces() {
  static Workspaces instance;
  return instance;
}

} // namespace tarvik::bench
