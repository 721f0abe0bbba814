// The verbs of gamecore-pack. Each takes the arguments after its name and
// returns the process exit status (0 success, 1 failure, 2 bad usage).
#pragma once

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace pack {

using Args = std::vector<std::string>;

struct DbCloser {
  void operator()(sqlite3* db) const;
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

// Opens a content database of the current format, or says why not on stderr
// and returns null. Unlike the client, it never renames a file it refuses.
DbHandle OpenContentDb(const std::string& path, bool writable);

int HashVerb(const Args& args);
int BuildVerb(const Args& args);
int ListVerb(const Args& args);
int CatVerb(const Args& args);
int VerifyVerb(const Args& args);
int MergeVerb(const Args& args);

bool WantsHelp(const Args& args);

}  // namespace pack
