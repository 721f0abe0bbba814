// The verbs of gamecore-pack. Each takes the arguments after its name and
// returns the process exit status (0 success, 1 failure, 2 bad usage).
#pragma once

#include <string>
#include <vector>

namespace pack {

using Args = std::vector<std::string>;

int HashVerb(const Args& args);
int BuildVerb(const Args& args);
int ListVerb(const Args& args);
int CatVerb(const Args& args);
int VerifyVerb(const Args& args);
int MergeVerb(const Args& args);

bool WantsHelp(const Args& args);

}  // namespace pack
