// Installs the crash-dump handler into the folder given and then crashes.
#include <cstdio>

#include "app/CrashDumpHandler.h"

int main(int argc, char** argv) {
  if (argc < 2 || !InstallCrashDumpHandler(argv[1])) return 2;
  volatile int* nowhere = nullptr;
  *nowhere = 42;
  return 0;
}
