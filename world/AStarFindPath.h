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

struct OpenItem {
  int x;
  int y;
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
  // Largest grid accepted: node records for it stay well under 100 MiB.
  static constexpr int64_t kMaxCells = 4096 * 4096;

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
  struct Node {
    int g;
    int h;
    int parent;  // node index, -1 for none
    uint32_t stamp;
    uint8_t closed;
    uint8_t direction;
  };

  int Index(int x, int y) const { return x * m_rows + y; }
  bool Walkable(int x, int y) const { return m_zone[Index(x, y)] != 0; }
  // Nodes untouched by the current search read as freshly cleared records.
  Node& At(int index) {
    Node& n = m_nodes[index];
    if (n.stamp != m_stamp) {
      n = Node{0, 0, -1, m_stamp, 0, 0};
    }
    return n;
  }

  int m_columns = 0;
  int m_rows = 0;
  std::unique_ptr<Node[]> m_nodes;
  std::unique_ptr<uint8_t[]> m_zone;
  AStar::Heap<AStar::OpenItem> m_open;
  AStar::Point m_start;
  AStar::Point m_goal;
  bool m_loaded = false;
  bool m_found = false;
  uint32_t m_stamp = 0;
};
