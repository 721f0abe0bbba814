#include "PackVerbs.h"

#include <cstdio>

#include "content/PathTool.h"

namespace pack {

bool WantsHelp(const Args& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

namespace {

int Usage(bool asked, const char* text) {
  std::fputs(text, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

}  // namespace

int HashVerb(const Args& args) {
  static const char kHelp[] =
      "usage: gamecore-pack hash PATH...\n"
      "Prints, one line per path, the three path hash words (types 0, 1, 2) as\n"
      "8-digit lower-case hex, then the path. Paths are hashed as given: use the\n"
      "packed form (relative to the content root, forward slashes).\n";
  if (args.empty() || WantsHelp(args)) return Usage(!args.empty(), kHelp);
  for (const std::string& path : args) {
    const PathHashInfo info = PathTool::GetPathHashInfo(path.c_str());
    std::printf("%08x %08x %08x %s\n", info.hash0, info.hash1, info.hash2, path.c_str());
  }
  return 0;
}


}  // namespace pack
