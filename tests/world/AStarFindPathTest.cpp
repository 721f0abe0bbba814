#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "world/AStarFindPath.h"

using AStar::Point;

namespace {

// Rows of zone digits, as a designer draws them, turned into the column-major
// bytes the map file stores.
std::string ColumnMajor(const std::vector<std::string>& rows) {
  std::string bytes;
  for (size_t x = 0; x < rows[0].size(); ++x) {
    for (size_t y = 0; y < rows.size(); ++y) {
      bytes.push_back(rows[y][x]);
    }
  }
  return bytes;
}

bool Load(AStarFindPath& a, const std::vector<std::string>& rows) {
  const std::string bytes = ColumnMajor(rows);
  return a.Init(bytes.data(), static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
}

// The script's order: start end first.
std::vector<Point> ScriptPath(AStarFindPath& a, Point s, Point g, float stop = 0) {
  std::vector<Point> out;
  if (a.FindWay(s, g)) {
    a.GenerateInflexPoint(&out, stop);
  }
  return std::vector<Point>(out.rbegin(), out.rend());
}

std::string Str(const std::vector<Point>& pts) {
  std::string s;
  for (const Point& p : pts) {
    s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  }
  return s;
}

}  // namespace

// Catches a heap whose ties do not follow the search's rules: equal items
// stay below their parent on push, and the left child wins a tie on pop.
TEST(AStarHeap, TieRules) {
  struct Case {
    std::vector<std::pair<int, int>> pushes;  // (id, f)
    std::vector<int> popOrder;
  };
  const Case cases[] = {
      {{{1, 5}, {2, 5}, {3, 5}}, {1, 3, 2}},
      {{{1, 1}, {2, 3}, {3, 3}, {4, 5}}, {1, 2, 3, 4}},
      {{{1, 9}, {2, 4}, {3, 7}, {4, 1}, {5, 4}}, {4, 5, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    AStar::Heap<AStar::OpenItem> heap;
    for (auto [id, f] : c.pushes) {
      heap.Push(AStar::OpenItem{static_cast<int16_t>(id), 0, f});
    }
    std::vector<int> order;
    while (!heap.Empty()) {
      order.push_back(heap.Pop().x);
    }
    EXPECT_EQ(order, c.popOrder);
  }
  // Growth keeps every item.
  AStar::Heap<AStar::OpenItem> heap;
  for (int i = 0; i < 1000; ++i) {
    heap.Push(AStar::OpenItem{static_cast<int16_t>(i), 0, (i * 7919) % 1000});
  }
  EXPECT_EQ(heap.Capacity(), 1024u);
  int last = -1;
  while (!heap.Empty()) {
    const int f = heap.Pop().f;
    EXPECT_GE(f, last);
    last = f;
  }
}

// Catches wrong turning points, a missing start or goal, and the stop
// distance cutting at the wrong node, on small grids worked out by hand.
TEST(AStarFindPath, TurningPoints) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    Point start, goal;
    float stop;
    std::string want;
  };
  const std::vector<std::string> corridor = {"11111", "00001", "11111"};
  const Case cases[] = {
      {"one row", {"111111"}, {0, 0}, {5, 0}, 0, "(0,0)(4,0)(5,0)"},
      {"one row backwards", {"111111"}, {5, 0}, {0, 0}, 0, "(5,0)(1,0)(0,0)"},
      {"neighbour", {"11"}, {0, 0}, {1, 0}, 0, "(0,0)(1,0)"},
      {"open diagonal", {"111", "111", "111"}, {0, 0}, {2, 2}, 0, "(0,0)(1,1)(2,2)"},
      // Ties on the open list and the unweighted step onto the goal decide
      // this one: (1,1) is tried first but the straight run along row 0 wins.
      {"open field", {"1111", "1111", "1111", "1111"}, {0, 0}, {3, 1}, 0, "(0,0)(2,0)(3,1)"},
      {"corridor", corridor, {0, 0}, {0, 2}, 0, "(0,0)(4,0)(4,2)(1,2)(0,2)"},
      {"stop short", {"1111111111"}, {0, 0}, {9, 0}, 3, "(0,0)(6,0)"},
      {"stop beyond start", {"1111111111"}, {2, 0}, {5, 0}, 4, "(2,0)(2,0)"},
      {"stop on the corridor", corridor, {0, 0}, {0, 2}, 1.5f, "(0,0)(4,0)(4,2)(1,2)"},
      {"stop measured start to goal", corridor, {0, 0}, {0, 2}, 2, "(0,0)(0,0)"},
      {"zones other than 1 walk", {"125651"}, {0, 0}, {5, 0}, 0, "(0,0)(4,0)(5,0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AStarFindPath a;
    ASSERT_TRUE(Load(a, c.rows));
    EXPECT_EQ(Str(ScriptPath(a, c.start, c.goal, c.stop)), c.want);
  }
}

// Catches searches that should fail but return a path: blocked ends, corner
// squeezes (also on the very last step), start equal to goal, outside points.
TEST(AStarFindPath, Refusals) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    Point start, goal;
  };
  const Case cases[] = {
      {"goal blocked", {"1110"}, {0, 0}, {3, 0}},
      {"start blocked", {"0111"}, {0, 0}, {3, 0}},
      {"zones 3 and 4 block", {"11341"}, {0, 0}, {4, 0}},
      {"corner squeeze onto the goal", {"10", "01"}, {0, 0}, {1, 1}},
      {"corner squeeze mid-path", {"110", "101", "011"}, {0, 0}, {2, 2}},
      {"start is goal", {"111"}, {1, 0}, {1, 0}},
      {"goal outside", {"111"}, {0, 0}, {3, 0}},
      {"start outside", {"111"}, {-1, 0}, {2, 0}},
      {"walled off", {"101", "101", "101"}, {0, 0}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AStarFindPath a;
    ASSERT_TRUE(Load(a, c.rows));
    EXPECT_FALSE(a.FindWay(c.start, c.goal));
    std::vector<Point> out;
    a.GenerateInflexPoint(&out, 0);
    EXPECT_TRUE(out.empty());
  }
  AStarFindPath empty;
  EXPECT_TRUE(empty.invalid(0, 0));
  EXPECT_FALSE(empty.FindWay({0, 0}, {1, 0}));
  EXPECT_FALSE(empty.Init(nullptr, 3, 3));
  const char one = '1';
  EXPECT_FALSE(empty.Init(&one, 0, 1));
  EXPECT_FALSE(empty.Init(&one, 1 << 16, 1 << 16));
}

// On random grids, catches paths that cross a blocked cell or squeeze past a
// corner, turning points that are not joined by straight runs, and searches
// that give up while a breadth-first search still reaches the goal.
TEST(AStarFindPath, RandomGridsAgreeWithBreadthFirstSearch) {
  std::mt19937 rng(11);
  AStarFindPath a;
  for (int round = 0; round < 60; ++round) {
    const int w = 5 + static_cast<int>(rng() % 40);
    const int h = 1 + static_cast<int>(rng() % 30);
    const int density = 15 + static_cast<int>(rng() % 30);
    std::vector<std::string> rows(h, std::string(w, '1'));
    for (auto& r : rows) {
      for (char& ch : r) {
        const int v = static_cast<int>(rng() % 100);
        ch = v < density ? "034"[v % 3] : "1256"[v % 4];
      }
    }
    ASSERT_TRUE(Load(a, rows));  // the same instance is reused: a stale node must not leak
    auto walk = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && rows[y][x] != '0' && rows[y][x] != '3' &&
             rows[y][x] != '4';
    };
    for (int q = 0; q < 20; ++q) {
      const Point s{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
      const Point g{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
      if (!walk(s.x, s.y) || !walk(g.x, g.y) || s == g) {
        continue;
      }
      // Reachability with the same moves: 8 neighbours, diagonals only past
      // two open cells.
      std::vector<char> seen(static_cast<size_t>(w * h), 0);
      std::deque<Point> open{s};
      seen[s.y * w + s.x] = 1;
      while (!open.empty()) {
        const Point p = open.front();
        open.pop_front();
        for (int dx = -1; dx <= 1; ++dx) {
          for (int dy = -1; dy <= 1; ++dy) {
            const int nx = p.x + dx, ny = p.y + dy;
            if (!walk(nx, ny) || seen[ny * w + nx]) continue;
            if (dx && dy && (!walk(nx, p.y) || !walk(p.x, ny))) continue;
            seen[ny * w + nx] = 1;
            open.push_back({nx, ny});
          }
        }
      }
      const bool reachable = seen[g.y * w + g.x] != 0;
      const std::vector<Point> path = ScriptPath(a, s, g);
      ASSERT_EQ(!path.empty(), reachable) << "round " << round << " query " << q;
      if (path.empty()) continue;
      ASSERT_EQ(path.front(), s);
      ASSERT_EQ(path.back(), g);
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        const int dx = path[i + 1].x - path[i].x, dy = path[i + 1].y - path[i].y;
        ASSERT_TRUE(dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy)) << "not a straight run";
        const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
        for (Point p = path[i]; !(p == path[i + 1]);) {
          const Point n{p.x + sx, p.y + sy};
          ASSERT_TRUE(walk(n.x, n.y)) << "steps into a block";
          if (sx && sy) {
            ASSERT_TRUE(walk(n.x, p.y) && walk(p.x, n.y)) << "squeezes past a corner";
          }
          p = n;
        }
      }
    }
  }
}

namespace {

// The search written the plain way: a node table cleared in full, parent
// pointers, cached heuristics and a vector heap with the same tie rules.
// Slow, but with nothing clever that could go wrong.
class PlainSearch {
 public:
  explicit PlainSearch(const std::vector<std::string>& rows)
      : m_w(static_cast<int>(rows[0].size())), m_h(static_cast<int>(rows.size())),
        m_nodes(m_w, std::vector<Node>(m_h)) {
    for (int x = 0; x < m_w; ++x) {
      m_walk.emplace_back();
      for (int y = 0; y < m_h; ++y) m_walk[x].push_back(rows[y][x] == '1');
    }
  }

  std::vector<Point> Find(Point s, Point g, float stop) {
    std::vector<Point> out;
    if (!Walk(s.x, s.y) || !Walk(g.x, g.y) || s == g) return out;
    for (auto& column : m_nodes) std::fill(column.begin(), column.end(), Node());
    m_heap.clear();
    Node* cur = &m_nodes[s.x][s.y];
    cur->at = s;
    for (;;) {
      cur->closed = true;
      bool found = false;
      for (int x = std::max(cur->at.x - 1, 0); x <= std::min(cur->at.x + 1, m_w - 1); ++x) {
        for (int y = std::max(cur->at.y - 1, 0); y <= std::min(cur->at.y + 1, m_h - 1); ++y) {
          Node& n = m_nodes[x][y];
          if (n.closed || !Walk(x, y)) continue;
          const int dx = x - cur->at.x, dy = y - cur->at.y;
          const bool diagonal = dx != 0 && dy != 0;
          const bool corner = !diagonal || (Walk(x, cur->at.y) && Walk(cur->at.x, y));
          if (x == g.x && y == g.y) {
            if (corner) {
              n.parent = cur;
              n.at = g;
              found = true;
            }
            continue;
          }
          const int dir = (dx + 1) * 3 + (dy + 1) + 1;
          const int cost = cur->g + (diagonal ? 14142 : 10000) + (cur->dir != dir ? 15000 : 0);
          if (corner && (n.g == 0 || cost < n.g)) {
            n.g = cost;
            n.parent = cur;
            n.dir = dir;
            n.at = Point{x, y};
            if (n.h == 0) n.h = 10000 * (std::abs(x - g.x) + std::abs(y - g.y));
            Push(x, y, cost + n.h);
          }
        }
      }
      if (found) break;
      cur = nullptr;
      while (!cur) {
        if (m_heap.empty()) return out;
        const Item it = Pop();
        if (!m_nodes[it.x][it.y].closed) cur = &m_nodes[it.x][it.y];
      }
    }
    Node* begin = &m_nodes[g.x][g.y];
    if (stop > 0.001f) {
      const float d2 = static_cast<float>((s.x - g.x) * (s.x - g.x) + (s.y - g.y) * (s.y - g.y));
      if (d2 <= stop * stop) return {s, s};
      for (Node* n = begin->parent; n; n = n->parent) {
        const float e2 = static_cast<float>((n->at.x - g.x) * (n->at.x - g.x) + (n->at.y - g.y) * (n->at.y - g.y));
        if (e2 > stop * stop) break;
        begin = n;
      }
    }
    int last = -1;
    for (Node* n = begin; n; n = n->parent) {
      if (n->dir != last) {
        out.push_back(n->at);
        last = n->dir;
      }
    }
    if (!(out.back() == s)) out.push_back(s);  // a goal next to the start
    return out;
  }

 private:
  struct Node {
    Point at;
    bool closed = false;
    int g = 0, h = 0;
    Node* parent = nullptr;
    int dir = 0;
  };
  struct Item {
    int x, y, f;
  };
  bool Walk(int x, int y) const { return m_walk[x][y]; }
  void Push(int x, int y, int f) {
    m_heap.push_back(Item{x, y, f});
    size_t i = m_heap.size() - 1;
    while (i > 0 && f < m_heap[(i - 1) / 2].f) {
      std::swap(m_heap[i], m_heap[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  }
  Item Pop() {
    const Item top = m_heap[0];
    m_heap[0] = m_heap.back();
    m_heap.pop_back();
    size_t i = 0;
    for (;;) {
      const size_t l = 2 * i + 1, r = l + 1;
      if (l >= m_heap.size()) break;
      const size_t c = (r < m_heap.size() && m_heap[r].f < m_heap[l].f) ? r : l;
      if (!(m_heap[c].f < m_heap[i].f)) break;
      std::swap(m_heap[i], m_heap[c]);
      i = c;
    }
    return top;
  }

  int m_w, m_h;
  std::vector<std::vector<Node>> m_nodes;
  std::vector<std::vector<bool>> m_walk;
  std::vector<Item> m_heap;
};

}  // namespace

// Catches any drift from the specified search in the fast one (stamped
// records, parents implied by directions, packed open-list items): on random
// grids, with and without a stop distance, both give the same points.
TEST(AStarFindPath, SamePointsAsThePlainSearch) {
  std::mt19937 rng(123);
  AStarFindPath a;
  int compared = 0;
  for (int round = 0; round < 120; ++round) {
    const int w = 5 + static_cast<int>(rng() % 50), h = 5 + static_cast<int>(rng() % 50);
    const int density = static_cast<int>(rng() % 45);
    std::vector<std::string> rows(h, std::string(w, '1'));
    for (auto& r : rows)
      for (char& ch : r)
        if (static_cast<int>(rng() % 100) < density) ch = '0';
    ASSERT_TRUE(Load(a, rows));
    PlainSearch plain(rows);
    for (int q = 0; q < 25; ++q) {
      const Point s{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
      const Point g{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
      const float stop = rng() % 3 == 0 ? static_cast<float>(rng() % 80) / 10.0f : 0.0f;
      std::vector<Point> got;
      if (a.FindWay(s, g)) a.GenerateInflexPoint(&got, stop);
      ASSERT_EQ(Str(got), Str(plain.Find(s, g, stop))) << "round " << round << " query " << q;
      compared += !got.empty();
    }
  }
  EXPECT_GT(compared, 1000);  // most queries found a path worth comparing
}

// Catches the path cost overflowing int on a long winding path (a maze-like
// map well inside the accepted size): the sanitizer stops on the overflow,
// and a wrapped cost would reorder the open list.
TEST(AStarFindPath, LongWindingPathDoesNotOverflowItsCost) {
  // Corridors on the even rows joined at alternate ends: one path of about
  // 245000 straight steps, far past what an int holds at 10000 per step.
  const int w = 700, h = 699;
  std::vector<std::string> rows(h, std::string(w, '1'));
  for (int y = 1; y < h; y += 2) {
    rows[y] = std::string(w, '0');
    rows[y][(y / 2) % 2 == 0 ? w - 1 : 0] = '1';
  }
  std::vector<Point> want = {{0, 0}};
  for (int y = 0; y + 2 < h; y += 2) {
    const int end = (y / 2) % 2 == 0 ? w - 1 : 0;
    want.push_back({end, y});
    want.push_back({end, y + 2});
  }
  const int lastEnd = ((h - 1) / 2) % 2 == 0 ? w - 1 : 0;
  const Point goal{lastEnd, h - 1};
  want.push_back({lastEnd == 0 ? 1 : w - 2, goal.y});
  want.push_back(goal);
  AStarFindPath a;
  ASSERT_TRUE(Load(a, rows));
  EXPECT_EQ(Str(ScriptPath(a, {0, 0}, goal)), Str(want));
}
