// gamecore-map: runs the game's path search on a walkability grid drawn as
// text, the way a level designer checks a map, and can draw the result.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PngWriter.h"
#include "world/AStarFindPath.h"

namespace {

// Exit statuses: 1 is "no path", so that scripts can tell it from a usage error.
constexpr int kExitNoPath = 1;
// Also returned when the grid cannot be used or the picture cannot be written.
constexpr int kExitUsage = 2;
// Pixels per cell in pictures, and the picture size that shrinks them.
constexpr int kMaxCellPixels = 8;
constexpr int kMaxPicturePixels = 4096;

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: gamecore-map path GRID X0 Y0 X1 Y1 [--stop D] [--png FILE]\n"
               "       gamecore-map --help\n"
               "\n"
               "GRID is a text file of zone digits, one line per row (line y, character x):\n"
               "0, 3, 4 blocked; 1 walkable; 2 shadow; 5 safe; 6 safe and shadow.\n"
               "Prints the path's turning points from (X0, Y0) to (X1, Y1), one \"x y\" per line,\n"
               "as the game's FindWay returns them. Prints \"no path\" and exits with 1 when the\n"
               "goal cannot be reached; exits with 2 on bad arguments or an unreadable grid.\n"
               "  --stop D    end the path D cells short of the goal\n"
               "  --png FILE  draw the grid and the path into a PNG picture\n");
}

// Accepts only a whole decimal number and leaves *out alone on failure. strtol stops at the first
// odd character, so "12x" yields 12 but fails on *end, and text without digits fails because end
// stays at s. The limits keep the value inside int where long is wider.
bool ParseInt(const char* s, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < -1000000000L || v > 1000000000L) {
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

struct Grid {
  int columns = 0;
  int rows = 0;
  std::vector<std::string> lines;
};

bool ReadGrid(const std::string& path, Grid* grid, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    grid->lines.push_back(line);
  }
  // Blank lines at the end are dropped; one in the middle stays and fails the width check below.
  while (!grid->lines.empty() && grid->lines.back().empty()) {
    grid->lines.pop_back();
  }
  if (grid->lines.empty()) {
    *error = path + " holds no rows";
    return false;
  }
  grid->columns = static_cast<int>(grid->lines[0].size());
  grid->rows = static_cast<int>(grid->lines.size());
  for (size_t y = 0; y < grid->lines.size(); ++y) {
    if (static_cast<int>(grid->lines[y].size()) != grid->columns) {
      *error = "row " + std::to_string(y) + " of " + path + " has " +
               std::to_string(grid->lines[y].size()) + " cells, row 0 has " +
               std::to_string(grid->columns);
      return false;
    }
  }
  // An empty row 0 cannot get this far: the last row is not empty after the trimming, so the
  // widths would have differed.
  return grid->columns > 0;
}

// Fills cell (cx, cy) except for a border of inset pixels. With cell 8, inset 1 and cx 2 the pixel
// columns run from 17 to 22. There is no bounds check, so the cell must lie inside the picture.
void Paint(std::vector<uint8_t>& rgb, int width, int cell, int cx, int cy, const uint8_t* colour,
           int inset) {
  for (int y = cy * cell + inset; y < (cy + 1) * cell - inset; ++y) {
    for (int x = cx * cell + inset; x < (cx + 1) * cell - inset; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
    }
  }
}

// Paints in layers, later ones over earlier ones: zones, the runs between turning points, the
// turning points, then the two ends. Changing the order would hide the marks.
bool DrawPicture(const std::string& file, const AStarFindPath& search, const std::vector<AStar::Point>& path) {
  const int cols = search.GetColumns();
  const int rows = search.GetRows();
  int cell = kMaxCellPixels;
  // For 1000 columns, 8 to 5 pixels per cell give 8000 to 5000 pixels, so the loop settles on 4.
  // It stops at 1, so a grid with more than 4096 cells on a side still gets a picture above the
  // limit.
  while (cell > 1 && (cols * cell > kMaxPicturePixels || rows * cell > kMaxPicturePixels)) {
    --cell;
  }
  const int width = cols * cell;
  const int height = rows * cell;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  static const uint8_t kBlocked[3] = {48, 48, 48};
  static const uint8_t kWalk[3] = {235, 235, 225};
  static const uint8_t kShadow[3] = {170, 180, 215};
  static const uint8_t kSafe[3] = {175, 225, 175};
  static const uint8_t kSafeShadow[3] = {140, 195, 200};
  static const uint8_t kRun[3] = {230, 90, 40};
  static const uint8_t kTurn[3] = {160, 20, 20};
  static const uint8_t kStart[3] = {20, 150, 40};
  static const uint8_t kGoal[3] = {30, 60, 200};
  for (int x = 0; x < cols; ++x) {
    for (int y = 0; y < rows; ++y) {
      const int z = search.GetZone(x, y);
      const uint8_t* c = z == 0 ? kBlocked : z == 2 ? kShadow : z == 5 ? kSafe : z == 6 ? kSafeShadow : kWalk;
      Paint(rgb, width, cell, x, y, c, 0);
    }
  }
  // In cells of 3 or 2 pixels a border would leave one pixel or none, so there the marks fill the
  // cell.
  const int inset = cell >= 4 ? 1 : 0;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    // sx and sy are the signs of the difference. From (2, 5) to (5, 2) they are 1 and -1, and the
    // walk paints (2, 5), (3, 4) and (4, 3). It ends only on meeting the next point exactly, so
    // neighbouring points must share a row, a column or a diagonal.
    const int sx = (path[i + 1].x > path[i].x) - (path[i + 1].x < path[i].x);
    const int sy = (path[i + 1].y > path[i].y) - (path[i + 1].y < path[i].y);
    for (AStar::Point p = path[i]; !(p == path[i + 1]); p = AStar::Point{p.x + sx, p.y + sy}) {
      Paint(rgb, width, cell, p.x, p.y, kRun, inset);
    }
  }
  for (const AStar::Point& p : path) {
    Paint(rgb, width, cell, p.x, p.y, kTurn, inset);
  }
  if (!path.empty()) {
    // The goal is painted last, so a path of a single point shows the goal colour.
    Paint(rgb, width, cell, path.front().x, path.front().y, kStart, inset);
    Paint(rgb, width, cell, path.back().x, path.back().y, kGoal, inset);
  }
  return WritePng(file, width, height, rgb);
}

// Checks the arguments first, then reads the grid, searches, draws and prints. Path points go to
// stdout and explanations to stderr, so a script can read the output without filtering it.
int RunPath(int argc, char** argv) {
  if (argc < 7) {
    Usage(stderr);
    return kExitUsage;
  }
  const std::string gridPath = argv[2];
  AStar::Point start, goal;
  if (!ParseInt(argv[3], &start.x) || !ParseInt(argv[4], &start.y) || !ParseInt(argv[5], &goal.x) ||
      !ParseInt(argv[6], &goal.y)) {
    std::fprintf(stderr, "gamecore-map: X0 Y0 X1 Y1 must be integers\n");
    return kExitUsage;
  }
  float stop = 0.0f;
  std::string png;
  for (int i = 7; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--stop" && i + 1 < argc) {
      char* end = nullptr;
      stop = std::strtof(argv[++i], &end);
      // The negated comparison also refuses NaN, which a plain stop < 0 would let through.
      if (end == argv[i] || *end != '\0' || !(stop >= 0.0f)) {
        std::fprintf(stderr, "gamecore-map: --stop needs a distance of 0 or more\n");
        return kExitUsage;
      }
    } else if (opt == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else {
      std::fprintf(stderr, "gamecore-map: unknown or incomplete option %s\n", opt.c_str());
      return kExitUsage;
    }
  }

  Grid grid;
  std::string error;
  if (!ReadGrid(gridPath, &grid, &error)) {
    std::fprintf(stderr, "gamecore-map: %s\n", error.c_str());
    return kExitUsage;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(grid.columns) * grid.rows);
  // The cells are handed over column by column: (x, y) lands at x * rows + y, so with 3 rows the
  // cell (2, 1) is byte 7. Swapping the loops would scramble or transpose the map.
  for (int x = 0; x < grid.columns; ++x) {
    for (int y = 0; y < grid.rows; ++y) {
      bytes.push_back(grid.lines[y][x]);
    }
  }
  AStarFindPath search;
  if (!search.Init(bytes.data(), grid.columns, grid.rows)) {
    std::fprintf(stderr, "gamecore-map: grid of %d x %d cells is too large\n", grid.columns, grid.rows);
    return kExitUsage;
  }

  std::vector<AStar::Point> points;
  // A failed search leaves points empty, and an empty path is what the code below takes as "no
  // path".
  if (search.FindWay(start, goal)) {
    search.GenerateInflexPoint(&points, stop);
  }
  // The search lists the goal end first; scripts read it from the start end.
  std::vector<AStar::Point> path(points.rbegin(), points.rend());
  // This comes before the test for an empty path, so a failed search still gives a picture of the
  // grid. If the picture cannot be written, the points are not printed.
  if (!png.empty() && !DrawPicture(png, search, path)) {
    std::fprintf(stderr, "gamecore-map: cannot write %s\n", png.c_str());
    return kExitUsage;
  }
  if (path.empty()) {
    std::printf("no path\n");
    // Say why on stderr, so a designer knows whether to fix a point or the map.
    auto why = [&](const char* what, const AStar::Point& p) {
      // The bounds test comes first so that GetZone is only asked about cells inside the grid.
      if (search.invalid(p.x, p.y)) {
        std::fprintf(stderr, "gamecore-map: %s (%d, %d) lies outside the %d x %d grid\n", what, p.x, p.y,
                     grid.columns, grid.rows);
        return true;
      }
      if (search.GetZone(p.x, p.y) == 0) {
        std::fprintf(stderr, "gamecore-map: %s (%d, %d) is a blocked cell\n", what, p.x, p.y);
        return true;
      }
      return false;
    };
    // The first end that explains the failure stops the test, so a bad start hides a bad goal. The
    // general message appears only when neither end is at fault.
    if (!why("start", start) && !why("goal", goal)) {
      std::fprintf(stderr, start == goal ? "gamecore-map: start and goal are the same cell\n"
                                         : "gamecore-map: the goal cannot be reached from the start\n");
    }
    return kExitNoPath;
  }
  for (const AStar::Point& p : path) {
    std::printf("%d %d\n", p.x, p.y);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the first argument; after "path" the same word is treated as an
  // operand or an option.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "path") == 0) {
    return RunPath(argc, argv);
  }
  Usage(stderr);
  return kExitUsage;
}
