// Incremental array sweep-and-prune: the world map's area-of-interest broad
// phase. Keeps boxes with a group and a mask and reports, at each DumpPairs,
// which pairs started or stopped overlapping. Owned by the map instance; main
// thread only; the listener is borrowed.
#pragma once

#include <vector>

#include "world/Bitset.h"
#include "world/PairManager.h"
#include "world/SAPTypes.h"

namespace SweepAndPrune {

class ArraySAP {
 public:
  // Handles are 16-bit in pair keys.
  static constexpr unsigned kMaxBoxes = 65536;

  ArraySAP();

  // Queues a box; nothing is reported until DumpPairs. Returns its handle, or
  // kInvalidIndex (logged) when all kMaxBoxes handles are in use.
  unsigned AddObject(unsigned userId, const AABB& box, unsigned short group, unsigned short mask);
  // A queued box takes the new bounds; a placed box moves at once and its pair
  // changes wait for the next report. False for a handle not in use.
  bool UpdateObject(unsigned handle, const AABB& box);
  // A queued box is dropped and its handle freed at once; a placed one leaves
  // at the next DumpPairs. False for a handle not in use.
  bool RemoveObject(unsigned handle);
  // Applies removals, then creations, then reports in ascending pair-key
  // order. Returns the number of pairs in the table.
  unsigned DumpPairs();

  // Calls l (may be null) for every placed box whose group meets groupMask and
  // which overlaps box, touching included; returns how many there were.
  unsigned QueryObjectsByAABB(const AABB& box, SAPQueryListner* l, unsigned short groupMask);
  // The pairs in the table that involve the box.
  std::vector<Pair> QueryObjectAssociatePairs(unsigned handle) const;

  void SetCommonListner(SAPCommonListner* listener) { m_listener = listener; }

  unsigned GetPairCount() const { return m_pairs.GetPairCount(); }
  const PairManager& GetPairManager() const { return m_pairs; }
  static unsigned EncodeFloat(float f);
  static float DecodeFloat(unsigned e);

 private:
  enum class BoxState : uint8_t { kFree, kQueued, kPlaced, kRemoving };

  struct EncodedBox {
    unsigned min[3];
    unsigned max[3];
  };
  struct CreateData {
    unsigned handle;
    EncodedBox bounds;
  };

  static EncodedBox Encode(const AABB& box);
  static bool GroupTest(const SAPBox& a, const SAPBox& b) {
    return (a.mask & b.group) != 0 && (a.group & b.mask) != 0;
  }
  // Position of a box's minimum (isMax false) or maximum endpoint on an axis.
  unsigned& EndIndex(int axis, unsigned handle, bool isMax) { return m_endIndex[axis][2 * handle + isMax]; }
  unsigned EndIndex(int axis, unsigned handle, bool isMax) const {
    return m_endIndex[axis][2 * handle + isMax];
  }
  bool OverlapOnAxis(unsigned a, unsigned b, int axis) const {
    const unsigned* ia = &m_endIndex[axis][2 * a];
    const unsigned* ib = &m_endIndex[axis][2 * b];
    return ia[0] < ib[1] && ib[0] < ia[1];
  }
  bool OverlapOtherAxes(unsigned a, unsigned b, int axis) const;
  bool HandleInUse(unsigned handle) const {
    return handle < m_boxes.size() && m_states[handle] != BoxState::kFree;
  }

  void AddPair(unsigned a, unsigned b);
  void RemovePair(unsigned a, unsigned b);
  void MoveEndpoint(int axis, unsigned handle, bool isMax, unsigned value);
  // Deletes the pairs of the boxes on the remove queue; their endpoints go in RebuildAxes.
  void BatchRemove();
  // Drops the removed boxes' endpoints and merges in the new boxes', one pass per axis.
  void RebuildAxes();
  // Places the new boxes and finds their pairs.
  void BatchCreate();
  void BoxPrune();
  // Widens the x extent that bounds how far back a box overlapping a new one
  // may start. It never narrows: a bound, not the widest box in place.
  void WidenReach(const EncodedBox& e);
  // First x position from which a placed box may overlap a box starting at minValue.
  unsigned ReachStart(unsigned minValue) const;
  // Pairs for a small batch from the endpoints near each new box; false
  // (nothing done) when a sweep over all boxes would be cheaper.
  bool PruneNearNewBoxes();
  void PruneLists(const std::vector<uint64_t>& p, const std::vector<uint64_t>& q);
  void Report();
  void FreeHandle(unsigned handle);

  PairManager m_pairs;
  std::vector<unsigned> m_changed;  // listed pair keys, sorted at report time
  std::vector<unsigned> m_reporting;  // the keys being reported
  std::vector<SAPBox> m_boxes;
  std::vector<BoxState> m_states;
  std::vector<unsigned> m_queueSlot;  // handle -> position in m_createQueue while queued
  std::vector<unsigned> m_freeHandles;
  std::vector<SAPEndPoint> m_endPoints[3];
  // Per axis, the positions of each box's minimum [2 * handle] and maximum
  // [2 * handle + 1] endpoints (kInvalidIndex while unplaced). Kept apart from
  // the boxes so that renumbering, which follows an axis array, writes into
  // an array small enough to stay in cache.
  std::vector<unsigned> m_endIndex[3];
  std::vector<CreateData> m_createQueue;
  std::vector<unsigned> m_removeQueue;
  std::vector<unsigned> m_removing;  // the batch being removed
  SAPCommonListner* m_listener = nullptr;
  Bitset m_pending;
  Bitset m_removed;
  bool m_dumping = false;
  double m_maxExtentX = 0;  // see WidenReach

  // Scratch reused by every report so a steady frame does not allocate.
  std::vector<unsigned> m_scratchKeys;
  std::vector<SAPEndPoint> m_scratchEnds;
  std::vector<uint64_t> m_scratchNew;
  std::vector<uint64_t> m_scratchPlaced;
  std::vector<uint64_t> m_scratchCandidates;
  std::vector<unsigned> m_scratchPositions;
};

}  // namespace SweepAndPrune
