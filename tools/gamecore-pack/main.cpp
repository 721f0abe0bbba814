// gamecore-pack: the content tool. See --help.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PackVerbs.h"
#include "UpdateVerbs.h"

namespace {

// Goes to stdout when asked for and to stderr after a bad call.
const char kUsage[] =
    "usage: gamecore-pack VERB ARGS...\n"
    "Content databases (.sldb) of the game client: path hashes, packing,\n"
    "listing, extraction, checking and merging.\n"
    "\n"
    "verbs:\n"
    "  hash PATH...        the three path hash words of each path\n"
    "  build SRC OUT       pack a content folder into databases\n"
    "  list DB             the records of a database\n"
    "  cat DB PATH         a stored file's bytes to standard output\n"
    "  verify DB           check that every record decodes and matches\n"
    "  merge TARGET PATCH  merge a patch database into a database\n"
    "  patch OLD NEW OUT   a patch database of the files that changed\n"
    "  release OUT ...     publish packs for the update server\n"
    "\n"
    "'gamecore-pack VERB --help' describes one verb.\n";

}  // namespace

// Picks the verb by its exact name and passes its status on as the exit status. An unknown verb
// gets the usage text and status 2.
int main(int argc, char** argv) {
  // The count is tested first, because argv[1] is null without arguments and must not reach
  // strcmp.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string verb = argv[1];
  // Drops the program name and the verb. With argc 2 both ends are equal and the list is empty;
  // the check above rules out a smaller argc.
  const pack::Args args(argv + 2, argv + argc);
  if (verb == "hash") return pack::HashVerb(args);
  if (verb == "build") return pack::BuildVerb(args);
  if (verb == "list") return pack::ListVerb(args);
  if (verb == "cat") return pack::CatVerb(args);
  if (verb == "verify") return pack::VerifyVerb(args);
  if (verb == "merge") return pack::MergeVerb(args);
  if (verb == "patch") return pack::PatchVerb(args);
  if (verb == "release") return pack::ReleaseVerb(args);
  std::fprintf(stderr, "gamecore-pack: unknown verb '%s'\n%s", verb.c_str(), kUsage);
  return 2;
}
