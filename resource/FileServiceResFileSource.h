// The resource service's default file source: the engine's file service, which
// reads from the content databases in database mode and from the resource
// folder otherwise. Stateless; the worker uses the service's second scratch
// path, the GL thread the first.
#pragma once

#include "resource/IResFileSource.h"

class FileServiceResFileSource : public IResFileSource {
 public:
  unsigned char* ReadResFile(const char* name, unsigned long* size, bool onWorker) override;
};
