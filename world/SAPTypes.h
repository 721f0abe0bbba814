// Plain records of the area-of-interest broad phase: boxes, endpoints, pairs and
// the two listener interfaces. Owned by ArraySAP; main thread only.
#pragma once

#include <cstdint>

#include "engine/Math.h"

namespace SweepAndPrune {

// Boxes are the engine's float AABBs.
using Vec3 = engine::Vec3;
using AABB = engine::AABB;

inline float AxisValue(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Marks an unplaced endpoint position and a refused handle.
constexpr unsigned kInvalidIndex = 0xFFFFFFFFu;

// A box's endpoint positions live apart, in ArraySAP's per-axis index arrays.
struct SAPBox {
  unsigned short group = 0;
  unsigned short mask = 0;
  unsigned userId = 0;
  unsigned handle = 0;
};

// value is an encoded float; data holds the box handle in its low 31 bits and
// sets the top bit for a maximum endpoint.
struct SAPEndPoint {
  unsigned value;
  unsigned data;

  static constexpr unsigned kMaxFlag = 0x80000000u;
  bool IsMax() const { return (data & kMaxFlag) != 0; }
  unsigned GetHandle() const { return data & ~kMaxFlag; }
  // Sort key: by value, and at equal values minima before maxima, so boxes
  // that only touch still interleave and count as overlapping.
  uint64_t Key() const { return (static_cast<uint64_t>(value) << 1) | (data >> 31); }
};
static_assert(sizeof(SAPEndPoint) == 8, "endpoints are two words");

enum PairFlag : uint8_t {
  kPairRemoved = 1,   // the boxes stopped overlapping
  kPairInArray = 2,   // listed in the changed-pairs set
  kPairNew = 4,       // created and not yet reported
  kPairInserted = 8,  // just inserted into the table, not yet listed
};

struct Pair {
  unsigned short handle0 = 0;
  unsigned short handle1 = 0;
  unsigned id0 = 0;
  unsigned id1 = 0;
  unsigned userData = 0;
  uint8_t flags = 0;

  unsigned GetKey() const { return (static_cast<unsigned>(handle0) << 16) | handle1; }
};

inline unsigned MakePairKey(unsigned a, unsigned b) {
  return a < b ? (a << 16) | b : (b << 16) | a;
}

class SAPCommonListner {
 public:
  // Returns the user data kept with the pair and handed back on deletion.
  virtual unsigned OnPairCreate(unsigned id0, unsigned id1) = 0;
  virtual void OnPairDelete(unsigned id0, unsigned id1, void* userData) = 0;

 protected:
  virtual ~SAPCommonListner() = default;
};

class SAPQueryListner {
 public:
  virtual void OnQueryObject(unsigned userId) = 0;

 protected:
  virtual ~SAPQueryListner() = default;
};

}  // namespace SweepAndPrune
