// The publishing verbs of gamecore-pack: a patch database of what changed
// between two builds, and the update server's folder (patch layout and the
// remote version file). Same exit statuses as the other verbs.
#pragma once

#include "PackVerbs.h"

namespace pack {

int PatchVerb(const Args& args);
int ReleaseVerb(const Args& args);

}  // namespace pack
