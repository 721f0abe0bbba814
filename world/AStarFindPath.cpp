/*
 * Finds a way between two cells of a zone grid with A*, charging for turns as well as steps, and
 * reduces it to its corner points. Init must load a grid before FindWay, and GenerateInflexPoint
 * adds points only after a FindWay that succeeded. A cell's record holds its cost and the
 * direction of the move that reached it, which Parent undoes to walk back from the goal. Records
 * and open list are shared state, so one object runs one search at a time.
 */
#include "world/AStarFindPath.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/Log.h"

namespace {
// Move of each direction code (keypad layout; 0 and 5 are no move).
constexpr int kStepX[10] = {0, -1, -1, -1, 0, 0, 0, 1, 1, 1};
// Read together with kStepX: code 8 is (1, 0) and code 6 is (0, 1). A cell stores this code in
// place of a parent index.
constexpr int kStepY[10] = {0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
// Ceiling of a path cost: one more step and the largest heuristic on top of it
// still fit an int. Only paths of some 150000 steps ever reach it.
constexpr int kMaxCost = INT_MAX - AStarFindPath::kHeuristicUnit * 2 * AStarFindPath::kMaxSide;
static_assert(kMaxCost <= INT_MAX - AStarFindPath::kDiagonalCost - AStarFindPath::kTurnCost,
              "a step beyond the ceiling must not overflow");

uint8_t ZoneFromDigit(uint8_t c) {
  switch (c) {
    case '1': return 1;
    case '2': return 2;
    case '5': return 5;
    case '6': return 6;
    default: return 0;  // "3", "4" and anything else block
  }
}
}  // namespace

AStarFindPath::AStarFindPath() = default;
AStarFindPath::~AStarFindPath() = default;

bool AStarFindPath::Init(const void* bytes, int columns, int rows) {
  Clear();
  // Clear has already run, so a refused grid leaves no map loaded. The product is taken in 64 bits
  // so that it cannot overflow before the limit is tested.
  if (!bytes || columns <= 0 || rows <= 0 || columns > kMaxSide || rows > kMaxSide ||
      static_cast<int64_t>(columns) * rows > kMaxCells) {
    engine::Log("LL_ERROR: AStarFindPath::Init refused a %d x %d grid", columns, rows);
    return false;
  }
  const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  m_zone.reset(new uint8_t[cells]);
  m_nodes.reset(new Node[cells]);
  const uint8_t* src = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < cells; ++i) {
    // Cells come column by column, y running fastest: with 10 rows, byte 34 is cell (3, 4).
    m_zone[i] = ZoneFromDigit(src[i]);
    m_nodes[i] = Node{0, 0};
  }
  m_columns = columns;
  m_rows = rows;
  m_stamp = 0;
  m_loaded = true;
  return true;
}

void AStarFindPath::Clear() {
  m_nodes.reset();
  m_zone.reset();
  m_columns = 0;
  m_rows = 0;
  m_loaded = false;
  m_found = false;
  m_open.Clear();
}

bool AStarFindPath::invalid(int x, int y) const {
  return !m_loaded || x < 0 || y < 0 || x >= m_columns || y >= m_rows;
}

int AStarFindPath::GetZone(int x, int y) const { return invalid(x, y) ? 0 : m_zone[Index(x, y)]; }

void AStarFindPath::Reset() {
  // A new stamp clears every record at once; only on wrap-around are the
  // records really rewritten.
  if (++m_stamp > kMaxStamp) {
    const size_t cells = static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows);
    for (size_t i = 0; i < cells; ++i) {
      m_nodes[i].meta = 0;
    }
    m_stamp = 1;
  }
  m_goalParent = -1;
  m_open.Clear();
  m_found = false;
}

int AStarFindPath::CalH(int x, int y) const {
  return kHeuristicUnit * (std::abs(x - m_goal.x) + std::abs(y - m_goal.y));
}

void AStarFindPath::CalcWeight(int x, int y, int parent, bool diagonal, int direction) {
  const Node& p = At(parent);
  Relax(x, y, p.g, static_cast<int>(p.meta & kDirectionMask), diagonal, direction);
}

void AStarFindPath::Relax(int x, int y, int parentG, int parentDirection, bool diagonal,
                          int direction) {
  // The parent lies one step back along the move.
  const int px = x - kStepX[direction];
  const int py = y - kStepY[direction];
  // No squeezing between two cells at a corner.
  if (diagonal && (!Walkable(x, py) || !Walkable(px, y))) {
    return;
  }
  int g = parentG + (diagonal ? kDiagonalCost : kStraightCost);
  // The start has direction 0, which equals no move, so the first step always pays for a turn.
  if (parentDirection != direction) {
    g += kTurnCost;
  }
  g = std::min(g, kMaxCost);
  Node& n = At(Index(x, y));
  if (n.g == 0 || g < n.g) {
    // The move's direction fixes the parent.
    n.g = g;
    n.meta = (n.meta & ~kDirectionMask) | static_cast<uint32_t>(direction);
    // A cheaper route pushes the cell again and leaves the older item in the list; whichever is
    // popped first closes the cell, and FindWay skips the other.
    m_open.Push(AStar::OpenItem{static_cast<int16_t>(x), static_cast<int16_t>(y), g + CalH(x, y)});
  }
}

bool AStarFindPath::FindWay(const AStar::Point& start, const AStar::Point& goal) {
  // Cleared before the checks, so a refused search leaves no earlier way for GenerateInflexPoint.
  m_found = false;
  if (!m_loaded || invalid(start.x, start.y) || invalid(goal.x, goal.y) ||
      !Walkable(start.x, start.y) || !Walkable(goal.x, goal.y) || start == goal) {
    return false;
  }
  Reset();
  m_start = start;
  m_goal = goal;
  const int goalIndex = Index(goal.x, goal.y);
  int cx = start.x;
  int cy = start.y;
  for (;;) {
    const int current = Index(cx, cy);
    Node& cur = At(current);
    cur.meta |= kClosedBit;
    const int curG = cur.g;
    const int curDirection = static_cast<int>(cur.meta & kDirectionMask);
    const int x0 = std::max(cx - 1, 0);
    const int x1 = std::min(cx + 1, m_columns - 1);
    const int y0 = std::max(cy - 1, 0);
    const int y1 = std::min(cy + 1, m_rows - 1);
    bool success = false;
    for (int x = x0; x <= x1; ++x) {
      for (int y = y0; y <= y1; ++y) {
        const int index = Index(x, y);
        // The middle cell of the block was closed above, so a move of (0, 0) never gets to Relax.
        if ((At(index).meta & kClosedBit) || !Walkable(x, y)) {
          continue;
        }
        const int dx = x - cx;
        const int dy = y - cy;
        const bool diagonal = dx != 0 && dy != 0;
        if (index == goalIndex) {
          // The last step keeps the corner rule of every other step.
          if (!diagonal || (Walkable(x, cy) && Walkable(cx, y))) {
            // The goal never enters the open list: the search ends at the first expanded cell that
            // can step onto it. That cell is kept here because the goal's record gets no
            // direction.
            m_goalParent = current;
            success = true;
          }
          continue;
        }
        Relax(x, y, curG, curDirection, diagonal, DirectionCode(dx, dy));
      }
    }
    if (success) {
      m_found = true;
      return true;
    }
    for (;;) {
      if (m_open.Empty()) {
        return false;
      }
      const AStar::OpenItem item = m_open.Pop();
      if (!(At(Index(item.x, item.y)).meta & kClosedBit)) {
        cx = item.x;
        cy = item.y;
        break;
      }
    }
  }
}

int AStarFindPath::Parent(int index) {
  if (index == Index(m_goal.x, m_goal.y)) {
    return m_goalParent;
  }
  const int code = static_cast<int>(At(index).meta & kDirectionMask);
  if (code == 0) {
    return -1;  // the start
  }
  // With 10 rows, cell (3, 4) has index 34, and code 9 leads back to 34 - 11 = 23, cell (2, 3).
  return index - (kStepX[code] * m_rows + kStepY[code]);
}

void AStarFindPath::GenerateInflexPoint(std::vector<AStar::Point>* out, float stopDistance) {
  if (!out || !m_found) {
    return;
  }
  const int startIndex = Index(m_start.x, m_start.y);
  int begin = Index(m_goal.x, m_goal.y);
  if (stopDistance > 0.001f) {
    const float sx = static_cast<float>(m_start.x - m_goal.x);
    const float sy = static_cast<float>(m_start.y - m_goal.y);
    const float stop2 = stopDistance * stopDistance;
    if (sx * sx + sy * sy <= stop2) {
      // The start is already near enough; giving it twice adds two points, the least that the walk
      // below adds too.
      out->push_back(m_start);
      out->push_back(m_start);
      return;
    }
    for (int n = Parent(begin); n >= 0; n = Parent(n)) {
      const float dx = static_cast<float>(n / m_rows - m_goal.x);
      const float dy = static_cast<float>(n % m_rows - m_goal.y);
      if (dx * dx + dy * dy > stop2) {
        break;
      }
      // With a stop distance of 2 and a straight way along x to (5, 0), begin moves back to (3,
      // 0), since (2, 0) is 3 away.
      begin = n;
    }
  }
  int lastDirection = -1;
  int lastIndex = -1;
  for (int n = begin; n >= 0; n = Parent(n)) {
    const int direction = static_cast<int>(At(n).meta & kDirectionMask);
    // A cell is listed when the move into it differs from that of the cell listed last, goal
    // first: the way (0, 0), (1, 0), (2, 0), (2, 1), (2, 2) gives (2, 2), (2, 1), (2, 0), (0, 0).
    if (direction != lastDirection) {
      out->push_back(AStar::Point{n / m_rows, n % m_rows});
      lastDirection = direction;
      lastIndex = n;
    }
    if (n == startIndex) {
      break;
    }
  }
  // The start ends the list even when the step before it ran the same way
  // (a goal next to the start has direction 0 like the start).
  if (lastIndex != startIndex) {
    out->push_back(m_start);
  }
}
