#include "world/ArraySAP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/Log.h"

namespace SweepAndPrune {

namespace {
// Extents this thin count as flat; they get a sliver so min and max stay apart.
constexpr float kDegenerateExtent = 0.000001f;
constexpr float kDegenerateFix = 0.001f;
// Below one removed box per this many endpoints, sliding the runs between
// their sorted positions beats testing every endpoint above the lowest.
constexpr size_t kFewRemovals = 64;

}  // namespace

ArraySAP::ArraySAP() : m_pending(kMaxBoxes), m_removed(kMaxBoxes) {}

float ArraySAP::DecodeFloat(unsigned e) {
  const uint32_t bits = (e & 0x80000000u) ? (e & ~0x80000000u) : ~e;
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

unsigned ArraySAP::EncodeFloat(float f) {
  // -0 and +0 must encode alike or boxes touching at 0 would miss each other.
  if (f == 0.0f) {
    f = 0.0f;
  }
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

ArraySAP::EncodedBox ArraySAP::Encode(const AABB& box) {
  EncodedBox e;
  for (int axis = 0; axis < 3; ++axis) {
    // An inverted box would put its maximum before its minimum and corrupt
    // the sweep, so the two are taken in order.
    const float a = AxisValue(box.min, axis);
    const float b = AxisValue(box.max, axis);
    float lo = std::min(a, b);
    float hi = std::max(a, b);
    if (std::fabs(hi - lo) <= kDegenerateExtent) {
      hi = lo + kDegenerateFix;
    }
    e.min[axis] = EncodeFloat(lo);
    e.max[axis] = EncodeFloat(hi);
  }
  return e;
}

bool ArraySAP::OverlapOtherAxes(unsigned a, unsigned b, int axis) const {
  const int a1 = (axis + 1) % 3;
  const int a2 = (axis + 2) % 3;
  return OverlapOnAxis(a, b, a1) && OverlapOnAxis(a, b, a2);
}

unsigned ArraySAP::AddObject(unsigned userId, const AABB& box, unsigned short group,
                             unsigned short mask) {
  unsigned handle;
  if (!m_freeHandles.empty()) {
    handle = m_freeHandles.back();
    m_freeHandles.pop_back();
  } else if (m_boxes.size() < kMaxBoxes) {
    handle = static_cast<unsigned>(m_boxes.size());
    m_boxes.emplace_back();
    m_states.push_back(BoxState::kFree);
    m_queueSlot.push_back(kInvalidIndex);
    for (std::vector<unsigned>& index : m_endIndex) {
      index.resize(index.size() + 2, kInvalidIndex);
    }
  } else {
    engine::Log("LL_ERROR: ArraySAP::AddObject all %u box handles are in use (user id %u)",
                kMaxBoxes, userId);
    return kInvalidIndex;
  }
  SAPBox& b = m_boxes[handle];
  b = SAPBox();
  b.group = group;
  b.mask = mask;
  b.userId = userId;
  b.handle = handle;
  m_states[handle] = BoxState::kQueued;
  m_queueSlot[handle] = static_cast<unsigned>(m_createQueue.size());
  m_createQueue.push_back(CreateData{handle, Encode(box)});
  WidenReach(m_createQueue.back().bounds);
  m_pending.Set(handle, true);
  return handle;
}

bool ArraySAP::UpdateObject(unsigned handle, const AABB& box) {
  if (!HandleInUse(handle)) {
    return false;
  }
  if (m_states[handle] == BoxState::kQueued) {
    m_createQueue[m_queueSlot[handle]].bounds = Encode(box);
    WidenReach(m_createQueue[m_queueSlot[handle]].bounds);
    return true;
  }
  if (m_states[handle] == BoxState::kRemoving) {
    return true;  // leaving at the next report; its pairs go then
  }
  const EncodedBox e = Encode(box);
  WidenReach(e);
  for (int axis = 0; axis < 3; ++axis) {
    const unsigned oldMax = m_endPoints[axis][EndIndex(axis, handle, true)].value;
    // Move the leading end first so the box never turns inside out midway.
    if (e.max[axis] > oldMax) {
      MoveEndpoint(axis, handle, true, e.max[axis]);
      MoveEndpoint(axis, handle, false, e.min[axis]);
    } else {
      MoveEndpoint(axis, handle, false, e.min[axis]);
      MoveEndpoint(axis, handle, true, e.max[axis]);
    }
  }
  return true;
}

void ArraySAP::MoveEndpoint(int axis, unsigned handle, bool isMax, unsigned value) {
  std::vector<SAPEndPoint>& arr = m_endPoints[axis];
  SAPBox& box = m_boxes[handle];
  unsigned idx = EndIndex(axis, handle, isMax);
  SAPEndPoint ep = arr[idx];
  if (ep.value == value) {
    return;
  }
  const bool right = value > ep.value;
  ep.value = value;
  const uint64_t key = ep.Key();
  const unsigned n = static_cast<unsigned>(arr.size());
  if (right) {
    while (idx + 1 < n && arr[idx + 1].Key() < key) {
      const SAPEndPoint other = arr[idx + 1];
      const unsigned oh = other.GetHandle();
      SAPBox& ob = m_boxes[oh];
      if (oh != handle && isMax != other.IsMax() && m_states[oh] == BoxState::kPlaced &&
          GroupTest(box, ob) && OverlapOtherAxes(handle, oh, axis)) {
        // A maximum moving up meets minima (overlap begins); a minimum moving
        // up leaves maxima behind (overlap ends).
        if (isMax) {
          AddPair(handle, oh);
        } else {
          RemovePair(handle, oh);
        }
      }
      arr[idx] = other;
      EndIndex(axis, oh, other.IsMax()) = idx;
      ++idx;
    }
  } else {
    while (idx > 0 && arr[idx - 1].Key() > key) {
      const SAPEndPoint other = arr[idx - 1];
      const unsigned oh = other.GetHandle();
      SAPBox& ob = m_boxes[oh];
      if (oh != handle && isMax != other.IsMax() && m_states[oh] == BoxState::kPlaced &&
          GroupTest(box, ob) && OverlapOtherAxes(handle, oh, axis)) {
        if (isMax) {
          RemovePair(handle, oh);
        } else {
          AddPair(handle, oh);
        }
      }
      arr[idx] = other;
      EndIndex(axis, oh, other.IsMax()) = idx;
      --idx;
    }
  }
  arr[idx] = ep;
  EndIndex(axis, handle, isMax) = idx;
}

bool ArraySAP::RemoveObject(unsigned handle) {
  if (!HandleInUse(handle)) {
    return false;
  }
  switch (m_states[handle]) {
    case BoxState::kQueued: {
      const unsigned slot = m_queueSlot[handle];
      const unsigned last = static_cast<unsigned>(m_createQueue.size()) - 1;
      if (slot != last) {
        m_createQueue[slot] = m_createQueue[last];
        m_queueSlot[m_createQueue[slot].handle] = slot;
      }
      m_createQueue.pop_back();
      m_pending.Set(handle, false);
      FreeHandle(handle);
      break;
    }
    case BoxState::kPlaced:
      m_states[handle] = BoxState::kRemoving;
      m_removeQueue.push_back(handle);
      break;
    default:
      break;
  }
  return true;
}

void ArraySAP::FreeHandle(unsigned handle) {
  SAPBox& b = m_boxes[handle];
  b = SAPBox();
  b.handle = handle;
  m_states[handle] = BoxState::kFree;
  m_queueSlot[handle] = kInvalidIndex;
  for (int axis = 0; axis < 3; ++axis) {
    EndIndex(axis, handle, false) = kInvalidIndex;
    EndIndex(axis, handle, true) = kInvalidIndex;
  }
  m_freeHandles.push_back(handle);
}

void ArraySAP::AddPair(unsigned a, unsigned b) {
  Pair* p = m_pairs.AddPair(a, m_boxes[a].userId, b, m_boxes[b].userId);
  if (p->flags & kPairInserted) {
    p->flags = kPairInArray | kPairNew;
    m_changed.push_back(p->GetKey());
  }
  p->flags &= static_cast<uint8_t>(~kPairRemoved);
}

void ArraySAP::RemovePair(unsigned a, unsigned b) {
  Pair* p = m_pairs.FindPair(MakePairKey(a, b));
  if (!p) {
    return;
  }
  if (!(p->flags & kPairInArray)) {
    p->flags |= kPairInArray;
    m_changed.push_back(p->GetKey());
  }
  p->flags |= kPairRemoved;
}

void ArraySAP::BatchRemove() {
  if (m_removeQueue.empty()) {
    return;
  }
  // Boxes that listeners remove from inside the events below leave at the
  // next report.
  m_removing.swap(m_removeQueue);
  m_removeQueue.clear();
  for (unsigned h : m_removing) {
    m_removed.Set(h, true);
  }
  m_scratchKeys.clear();
  const Pair* pairs = m_pairs.GetPairs();
  for (unsigned i = 0; i < m_pairs.GetPairCount(); ++i) {
    if (m_removed.Test(pairs[i].handle0) || m_removed.Test(pairs[i].handle1)) {
      m_scratchKeys.push_back(pairs[i].GetKey());
    }
  }
  std::sort(m_scratchKeys.begin(), m_scratchKeys.end());
  for (unsigned key : m_scratchKeys) {
    const Pair* p = m_pairs.FindPair(key);
    if (!p) {
      continue;
    }
    const Pair copy = *p;
    m_pairs.RemovePair(key);
    // Their keys may stay in the changed list; the report skips keys it cannot find.
    if (!(copy.flags & kPairNew) && m_listener) {
      m_listener->OnPairDelete(copy.id0, copy.id1,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(copy.userData)));
    }
  }
}

void ArraySAP::RebuildAxes() {
  if (m_removing.empty() && m_createQueue.empty()) {
    return;
  }
  for (int axis = 0; axis < 3; ++axis) {
    m_scratchEnds.clear();
    for (const CreateData& cd : m_createQueue) {
      m_scratchEnds.push_back(SAPEndPoint{cd.bounds.min[axis], cd.handle});
      m_scratchEnds.push_back(SAPEndPoint{cd.bounds.max[axis], cd.handle | SAPEndPoint::kMaxFlag});
    }
    std::sort(m_scratchEnds.begin(), m_scratchEnds.end(),
              [](const SAPEndPoint& a, const SAPEndPoint& b) {
                return a.Key() != b.Key() ? a.Key() < b.Key() : a.data < b.data;
              });
    std::vector<SAPEndPoint>& arr = m_endPoints[axis];
    // Runs between removed endpoints slide down, runs between insertion points
    // slide up; only the endpoints from the lowest position touched move and
    // are renumbered.
    size_t lowest = arr.size();
    for (unsigned h : m_removing) {
      lowest = std::min<size_t>(lowest, EndIndex(axis, h, false));
    }
    size_t w = lowest;
    if (m_removing.size() * kFewRemovals < arr.size()) {
      m_scratchPositions.clear();
      for (unsigned h : m_removing) {
        m_scratchPositions.push_back(EndIndex(axis, h, false));
        m_scratchPositions.push_back(EndIndex(axis, h, true));
      }
      std::sort(m_scratchPositions.begin(), m_scratchPositions.end());
      for (size_t g = 0; g < m_scratchPositions.size(); ++g) {
        const size_t from = m_scratchPositions[g] + 1;
        const size_t to = g + 1 < m_scratchPositions.size() ? m_scratchPositions[g + 1] : arr.size();
        std::copy(arr.begin() + from, arr.begin() + to, arr.begin() + w);
        w += to - from;
      }
    } else {
      for (size_t r = lowest; r < arr.size(); ++r) {
        if (!m_removed.Test(arr[r].GetHandle())) {
          arr[w++] = arr[r];
        }
      }
    }
    arr.resize(w);
    // A new endpoint goes before existing ones of the same key, as a lower
    // bound insertion would put it.
    size_t i = arr.size();
    size_t j = m_scratchEnds.size();
    arr.resize(i + j);
    for (size_t out = arr.size(); j > 0;) {
      const SAPEndPoint ep = m_scratchEnds[--j];
      // Galloping down from the last insertion point keeps a big batch linear
      // and a small one logarithmic.
      size_t low = i;
      for (size_t step = 1; low > 0 && arr[low - 1].Key() >= ep.Key(); step *= 2) {
        low = low > step ? low - step : 0;
      }
      const size_t at = std::lower_bound(arr.begin() + low, arr.begin() + i, ep.Key(),
                                         [](const SAPEndPoint& e, uint64_t key) { return e.Key() < key; }) -
                        arr.begin();
      std::copy_backward(arr.begin() + at, arr.begin() + i, arr.begin() + out);
      out -= i - at;
      i = at;
      arr[--out] = ep;
    }
    lowest = std::min(lowest, i);
    unsigned* index = m_endIndex[axis].data();
    for (size_t k = lowest; k < arr.size(); ++k) {
      index[2 * arr[k].GetHandle() + arr[k].IsMax()] = static_cast<unsigned>(k);
    }
  }
  for (unsigned h : m_removing) {
    m_removed.Set(h, false);
    FreeHandle(h);
  }
  m_removing.clear();
}

void ArraySAP::BatchCreate() {
  if (m_createQueue.empty()) {
    return;
  }
  for (const CreateData& cd : m_createQueue) {
    m_states[cd.handle] = BoxState::kPlaced;
    m_queueSlot[cd.handle] = kInvalidIndex;
  }
  BoxPrune();
  for (const CreateData& cd : m_createQueue) {
    m_pending.Set(cd.handle, false);
  }
  m_createQueue.clear();
}

void ArraySAP::WidenReach(const EncodedBox& e) {
  m_maxExtentX = std::max(m_maxExtentX, static_cast<double>(DecodeFloat(e.max[0])) - DecodeFloat(e.min[0]));
}

unsigned ArraySAP::ReachStart(unsigned minValue) const {
  // Placed boxes that start before minValue and still overlap it start no
  // further back than the widest box; one step down covers the rounding.
  const double low = static_cast<double>(DecodeFloat(minValue)) - m_maxExtentX;
  if (!(low > -std::numeric_limits<float>::max())) {
    return 0;
  }
  const SAPEndPoint probe{EncodeFloat(std::nextafter(static_cast<float>(low), -INFINITY)), 0};
  const std::vector<SAPEndPoint>& xs = m_endPoints[0];
  return static_cast<unsigned>(
      std::lower_bound(xs.begin(), xs.end(), probe,
                       [](const SAPEndPoint& a, const SAPEndPoint& b) { return a.Key() < b.Key(); }) -
      xs.begin());
}

// Adds the pairs in the order the sweep in BoxPrune would, so the pair table
// reads the same whichever way a batch went.
bool ArraySAP::PruneNearNewBoxes() {
  const std::vector<SAPEndPoint>& xs = m_endPoints[0];
  // A big batch or a very wide box: one sweep is cheaper.
  if (m_createQueue.size() * 2 > xs.size()) {
    return false;
  }
  size_t work = 0;
  for (const CreateData& cd : m_createQueue) {
    work += EndIndex(0, cd.handle, true) - ReachStart(cd.bounds.min[0]);
    if (work > xs.size()) {
      return false;
    }
  }
  // By value, then handle: the order of the new minima in the x array.
  m_scratchNew.clear();
  for (const CreateData& cd : m_createQueue) {
    m_scratchNew.push_back((static_cast<uint64_t>(cd.bounds.min[0]) << 32) | cd.handle);
  }
  std::sort(m_scratchNew.begin(), m_scratchNew.end());
  // New against new, then placed boxes starting inside a new box, then placed
  // boxes starting before one and reaching into it (by the placed box's
  // position, then the new box's).
  PruneLists(m_scratchNew, m_scratchNew);
  for (const uint64_t e : m_scratchNew) {
    const unsigned nh = static_cast<unsigned>(e);
    const unsigned end = EndIndex(0, nh, true);
    for (unsigned j = EndIndex(0, nh, false) + 1; j < end; ++j) {
      const unsigned ph = xs[j].GetHandle();
      if (!xs[j].IsMax() && !m_pending.Test(ph) && GroupTest(m_boxes[nh], m_boxes[ph]) &&
          OverlapOnAxis(nh, ph, 1) && OverlapOnAxis(nh, ph, 2)) {
        AddPair(nh, ph);
      }
    }
  }
  m_scratchCandidates.clear();
  for (size_t n = 0; n < m_scratchNew.size(); ++n) {
    const unsigned nh = static_cast<unsigned>(m_scratchNew[n]);
    const unsigned nMin = static_cast<unsigned>(m_scratchNew[n] >> 32);
    const unsigned pos = EndIndex(0, nh, false);
    for (unsigned j = ReachStart(nMin); j < pos; ++j) {
      const unsigned ph = xs[j].GetHandle();
      if (!xs[j].IsMax() && !m_pending.Test(ph) && xs[EndIndex(0, ph, true)].value >= nMin &&
          GroupTest(m_boxes[nh], m_boxes[ph]) && OverlapOnAxis(nh, ph, 1) && OverlapOnAxis(nh, ph, 2)) {
        m_scratchCandidates.push_back((static_cast<uint64_t>(j) << 32) | n);
      }
    }
  }
  std::sort(m_scratchCandidates.begin(), m_scratchCandidates.end());
  for (const uint64_t c : m_scratchCandidates) {
    AddPair(xs[c >> 32].GetHandle(), static_cast<unsigned>(m_scratchNew[static_cast<unsigned>(c)]));
  }
  return true;
}

void ArraySAP::BoxPrune() {
  if (PruneNearNewBoxes()) {
    return;
  }
  m_scratchNew.clear();
  m_scratchPlaced.clear();
  for (const SAPEndPoint& ep : m_endPoints[0]) {
    if (ep.IsMax()) {
      continue;
    }
    const uint64_t entry = (static_cast<uint64_t>(ep.value) << 32) | ep.GetHandle();
    if (m_pending.Test(ep.GetHandle())) {
      m_scratchNew.push_back(entry);
    } else {
      m_scratchPlaced.push_back(entry);
    }
  }
  PruneLists(m_scratchNew, m_scratchNew);
  if (!m_scratchPlaced.empty()) {
    PruneLists(m_scratchNew, m_scratchPlaced);
    PruneLists(m_scratchPlaced, m_scratchNew);
  }
}

void ArraySAP::PruneLists(const std::vector<uint64_t>& p, const std::vector<uint64_t>& q) {
  const std::vector<SAPEndPoint>& xs = m_endPoints[0];
  size_t start = 0;
  for (const uint64_t pe : p) {
    const unsigned pMin = static_cast<unsigned>(pe >> 32);
    const unsigned ph = static_cast<unsigned>(pe);
    const SAPBox& pb = m_boxes[ph];
    const unsigned pMax = xs[EndIndex(0, ph, true)].value;
    while (start < q.size() && static_cast<unsigned>(q[start] >> 32) < pMin) {
      ++start;
    }
    for (size_t k = start; k < q.size() && static_cast<unsigned>(q[k] >> 32) <= pMax; ++k) {
      const unsigned qh = static_cast<unsigned>(q[k]);
      if (qh == ph) {
        continue;
      }
      const SAPBox& qb = m_boxes[qh];
      if (GroupTest(pb, qb) && OverlapOnAxis(ph, qh, 1) && OverlapOnAxis(ph, qh, 2)) {
        AddPair(ph, qh);
      }
    }
  }
}

void ArraySAP::Report() {
  // Listeners may move or add boxes from inside an event; what they change is
  // listed afresh in m_changed and reported at the next DumpPairs.
  m_reporting.swap(m_changed);
  m_changed.clear();
  std::sort(m_reporting.begin(), m_reporting.end());
  m_reporting.erase(std::unique(m_reporting.begin(), m_reporting.end()), m_reporting.end());
  m_scratchKeys.clear();
  for (size_t i = 0; i < m_reporting.size(); ++i) {
    const unsigned key = m_reporting[i];
    Pair* p = m_pairs.FindPair(key);
    if (!p) {
      continue;
    }
    if (p->flags & kPairRemoved) {
      const Pair copy = *p;
      m_scratchKeys.push_back(key);
      if (!(copy.flags & kPairNew) && m_listener) {
        m_listener->OnPairDelete(copy.id0, copy.id1,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(copy.userData)));
      }
      continue;
    }
    p->flags &= static_cast<uint8_t>(~kPairInArray);
    if (p->flags & kPairNew) {
      p->flags &= static_cast<uint8_t>(~kPairNew);
      const unsigned id0 = p->id0;
      const unsigned id1 = p->id1;
      const unsigned userData = m_listener ? m_listener->OnPairCreate(id0, id1) : 0;
      // The listener may have touched the table; look the pair up again.
      if (Pair* again = m_pairs.FindPair(key)) {
        again->userData = userData;
      }
    }
  }
  for (unsigned key : m_scratchKeys) {
    Pair* p = m_pairs.FindPair(key);
    if (!p) {
      continue;
    }
    if (p->flags & kPairRemoved) {
      m_pairs.RemovePair(key);
    } else {
      // Overlapping again after its deletion was reported (a listener moved a
      // box): it must be reported as created anew.
      p->flags = kPairNew | kPairInArray;
      m_changed.push_back(key);
    }
  }
  m_reporting.clear();
}

unsigned ArraySAP::DumpPairs() {
  if (m_dumping) {
    engine::Log("LL_ERROR: ArraySAP::DumpPairs called from a pair event; ignored");
    return m_pairs.GetPairCount();
  }
  m_dumping = true;
  BatchRemove();
  RebuildAxes();
  BatchCreate();
  Report();
  m_dumping = false;
  return m_pairs.GetPairCount();
}

unsigned ArraySAP::QueryObjectsByAABB(const AABB& box, SAPQueryListner* l,
                                      unsigned short groupMask) {
  const EncodedBox q = Encode(box);
  const std::vector<SAPEndPoint>& xs = m_endPoints[0];
  unsigned count = 0;
  auto test = [&](unsigned h) {
    const SAPBox& b = m_boxes[h];
    // A box waiting for removal is gone as far as the caller is concerned.
    if (m_states[h] != BoxState::kPlaced || (b.group & groupMask) == 0) {
      return;
    }
    for (int axis = 1; axis < 3; ++axis) {
      const std::vector<SAPEndPoint>& arr = m_endPoints[axis];
      if (arr[EndIndex(axis, h, false)].value > q.max[axis] ||
          arr[EndIndex(axis, h, true)].value < q.min[axis]) {
        return;
      }
    }
    ++count;
    if (l) {
      l->OnQueryObject(b.userId);
    }
  };
  const SAPEndPoint probe{q.min[0], 0};
  const size_t pos = static_cast<size_t>(
      std::lower_bound(xs.begin(), xs.end(), probe,
                       [](const SAPEndPoint& a, const SAPEndPoint& b) { return a.Key() < b.Key(); }) -
      xs.begin());
  for (size_t i = pos; i < xs.size() && xs[i].value <= q.max[0]; ++i) {
    if (!xs[i].IsMax()) {
      test(xs[i].GetHandle());
    }
  }
  for (size_t i = ReachStart(q.min[0]); i < pos; ++i) {
    if (!xs[i].IsMax() && xs[EndIndex(0, xs[i].GetHandle(), true)].value >= q.min[0]) {
      test(xs[i].GetHandle());
    }
  }
  return count;
}

std::vector<Pair> ArraySAP::QueryObjectAssociatePairs(unsigned handle) const {
  std::vector<Pair> out;
  const Pair* pairs = m_pairs.GetPairs();
  for (unsigned i = 0; i < m_pairs.GetPairCount(); ++i) {
    const Pair& p = pairs[i];
    if ((p.handle0 == handle || p.handle1 == handle) && !(p.flags & kPairRemoved)) {
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace SweepAndPrune
