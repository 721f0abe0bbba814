// 8-connected A* search over the map's walkability grid of zone values, with a
// penalty for every change of direction; the path is reduced to its turning
// points. Owned by the map instance (one per map); main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "world/Heap.h"

namespace AStar {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// 8 bytes: the open list is the search's hottest memory.
struct OpenItem {
  int16_t x;
  int16_t y;
  int f;
  bool operator<(const OpenItem& o) const { return f < o.f; }
};

}  // namespace AStar

class AStarFindPath {
 public:
  // Integer costs keep floating point out of the search.
  static constexpr int kStraightCost = 10000;
  static constexpr int kDiagonalCost = 14142;    // sqrt(2) at the same scale
  static constexpr int kTurnCost = 15000;        // makes straight runs win over zig-zags
  static constexpr int kHeuristicUnit = 10000;   // per unit of Manhattan distance
  // Largest grid accepted: node records for it stay well under 200 MiB, and
  // each side fits the open list's 16-bit coordinates.
  static constexpr int64_t kMaxCells = 4096 * 4096;
  static constexpr int kMaxSide = 32767;

  AStarFindPath();
  ~AStarFindPath();

  // Replaces the grid with columns x rows bytes stored column by column, each
  // an ASCII zone digit ("1", "2", "5", "6" walkable; anything else blocked).
  // False (logged, grid cleared) for a null buffer or a size out of range.
  bool Init(const void* bytes, int columns, int rows);
  void Clear();
  bool invalid(int x, int y) const;
  // The zone value of a cell, 0 outside the grid.
  int GetZone(int x, int y) const;
  int GetColumns() const { return m_columns; }
  int GetRows() const { return m_rows; }

  // True when a path was found; it stays readable until the next search.
  bool FindWay(const AStar::Point& start, const AStar::Point& goal);
  // Appends the last found path's turning points, goal end first, start last.
  // With stopDistance > 0.001 the path ends that far (in cells) short of the
  // goal. Appends nothing when the last search failed.
  void GenerateInflexPoint(std::vector<AStar::Point>* out, float stopDistance);

  // Search steps, public for the map instance's tools and the tests.
  void CalcWeight(int x, int y, int parent, bool diagonal, int direction);
  int CalH(int x, int y) const;
  void Reset();

  static int DirectionCode(int dx, int dy) { return (dx + 1) * 3 + (dy + 1) + 1; }

 private:
  // 8 bytes per cell so a whole map's records stay cache-friendly. The parent
  // is implied by the direction of the move into the node (the goal, whose
  // direction stays 0, keeps its parent in m_goalParent), and h is a pure
  // function of the cell, recomputed where needed.
  struct Node {
    int g;
    uint32_t meta;  // stamp << 5 | closed << 4 | direction
  };
  static constexpr unsigned kStampShift = 5;
  static constexpr uint32_t kClosedBit = 1u << 4;
  static constexpr uint32_t kDirectionMask = 0xF;
  static constexpr uint32_t kMaxStamp = 0xFFFFFFFFu >> kStampShift;

  int Index(int x, int y) const { return x * m_rows + y; }
  bool Walkable(int x, int y) const { return m_zone[Index(x, y)] != 0; }
  // Nodes untouched by the current search read as freshly cleared records.
  Node& At(int index) {
    Node& n = m_nodes[index];
    if ((n.meta >> kStampShift) != m_stamp) {
      n = Node{0, m_stamp << kStampShift};
    }
    return n;
  }
  // CalcWeight with the parent's cost and direction already in hand.
  void Relax(int x, int y, int parentG, int parentDirection, bool diagonal, int direction);
  // The node the path came from, -1 at the start.
  int Parent(int index);

  int m_columns = 0;
  int m_rows = 0;
  std::unique_ptr<Node[]> m_nodes;
  std::unique_ptr<uint8_t[]> m_zone;
  AStar::Heap<AStar::OpenItem> m_open;
  AStar::Point m_start;
  AStar::Point m_goal;
  bool m_loaded = false;
  bool m_found = false;
  int m_goalParent = -1;
  uint32_t m_stamp = 0;
};
