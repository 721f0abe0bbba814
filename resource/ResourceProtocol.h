// What anything waiting for a resource object implements; called on the GL
// thread once the object has finished loading, well or badly.
#pragma once

class ResObj;

class ResourceProtocol {
 public:
  virtual ~ResourceProtocol() = default;
  // Check res->IsOk(): a failed load is reported the same way.
  virtual void setResource(ResObj* res, void* userData) = 0;
};
