// Scan conversion in three steps: polylines become clipped edges; each row of pixels
// accumulates the signed area its edges cover (exact, with the non-zero rule applied
// where contours overlap); the row is handed on as cells near edges and runs between.
#include "canvas/rasterizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace zindle::canvas {
namespace {

// A line segment going down (y0 < y1); dir is +1 when the contour went down, -1 up.
// Horizontal segments are kept with dir 0: they add no coverage, but they do part the
// regions above and below them.
struct Edge {
  float x0, y0, x1, y1;
  float dxdy;
  int dir;
};

// Kept within the edge's own x range, so that a nearly flat edge's huge slope can never
// carry x outside the pixmap.
float x_at(const Edge& e, float y) {
  return std::clamp(e.x0 + (y - e.y0) * e.dxdy, std::min(e.x0, e.x1), std::max(e.x0, e.x1));
}

// The slope, bounded so that it stays finite however flat the edge.
float slope(double dx, double dy) { return static_cast<float>(std::clamp(dx / dy, -1e12, 1e12)); }

// An edge's place in the y order, sorted apart from the edge itself: the order is the same
// as sorting the edges, and the keys move cheaply.
struct EdgeKey {
  float y0;
  std::uint32_t index;
};

// One edge inside a horizontal strip of a row: x at the strip's top and bottom.
struct StripEdge {
  float top;
  float bottom;
  const Edge* edge;
};

// An edge clipped to the current row, with its extent in x.
struct Piece {
  float x_top, x_bottom;
  float top, bottom;
  float left, right;
  const Edge* edge;
};

// A run of one contour's edges that all go down, or all go up, or a single level edge:
// its edges overlap in height only where neighbours meet. Edge k joins points k and k + 1
// of the shape's outline.
struct Chain {
  std::uint32_t first, end;  // its edges
  std::uint32_t contour;
  bool up;  // y falls along it, so it is walked from its last edge back
  float top, bottom, left, right;
};

// An edge's extent.
struct EdgeBox {
  float top, bottom, left, right;
};

// Scratch for the test that no contours cross: each contour's points without repeats,
// from its topmost and closed by it again; each edge's extent (entry k for edge k);
// where each contour's edges start; and the chains.
struct Outline {
  std::vector<Point> points;
  std::vector<EdgeBox> boxes;
  std::vector<std::uint32_t> contour_edges;  // contour c's edges are [entry c, entry c + 1 - 1)
  std::vector<Chain> chains;
};

// Sorts exactly as std::sort does, ties included, with less overhead on the short lists of
// one row: libstdc++'s std::sort orders up to 16 items with a plain insertion sort, and so
// does this. The order of ties decides the order coverage is summed in, so it matters.
template <typename T, typename Less>
void sort_short(std::vector<T>& items, Less less) {
  if (items.size() > 16) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    const T item = items[i];
    std::size_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

// Scratch reused between draws: the user-interface thread draws dozens of shapes a frame.
struct Scratch {
  std::vector<Edge> edges;     // the first order.size() are this draw's
  std::vector<EdgeKey> order;  // edges by y0
  std::vector<const Edge*> active;
  std::vector<float> breaks;
  std::vector<float> crossings;
  std::vector<StripEdge> strip;
  std::vector<StripEdge> by_bottom;
  std::vector<float> accumulator;  // signed coverage differences, width + 2 cells
  std::vector<std::uint8_t> coverage;
  std::vector<std::pair<float, int>> centre_crossings;  // x and direction, aliased rows
  std::vector<std::uint64_t> touched;                   // one bit per accumulator cell this row has changed
  std::vector<Piece> pieces;
  Outline outline;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Adds the segment a-b, clipped to the rows [0, height); the parts left of x = 0 or right
// of x = width are pushed onto those lines, which keeps the winding right inside.
Edge* add_edge(Edge* out, Point a, Point b, double width, double height) {
  const auto inside = [&](Point p) { return p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height; };
  if (a.y != b.y && inside(a) && inside(b)) {
    // The usual case needs no clipping.
    const bool down = a.y < b.y;
    const Point top = down ? a : b, bottom = down ? b : a;
    *out++ = {top.x,        top.y, bottom.x, bottom.y, slope(double{bottom.x} - top.x, double{bottom.y} - top.y),
              down ? 1 : -1};
    return out;
  }
  int dir = 1;
  double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  if (y0 == y1) {
    if (y0 <= 0 || y0 >= height) return out;
    const auto fx0 = static_cast<float>(std::clamp(x0, 0.0, width));
    const auto fx1 = static_cast<float>(std::clamp(x1, 0.0, width));
    const auto fy = static_cast<float>(y0);
    *out++ = {fx0, fy, fx1, fy, 0, 0};
    return out;
  }
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  if (y1 <= 0 || y0 >= height) return out;
  const double dxdy = (x1 - x0) / (y1 - y0);
  const auto x_of = [&](double y) { return x0 + (y - y0) * dxdy; };
  const double top = std::max(y0, 0.0), bottom = std::min(y1, height);
  double cuts[4] = {top, bottom, top, top};
  int count = 2;
  for (const double boundary : {0.0, width}) {
    if ((x0 - boundary) * (x1 - boundary) < 0) {
      const double y = y0 + (boundary - x0) / dxdy;
      if (y > top && y < bottom) cuts[count++] = y;
    }
  }
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);
  }
  for (int i = 0; i + 1 < count; ++i) {
    if (!(cuts[i + 1] > cuts[i])) continue;
    const double xa = std::clamp(x_of(cuts[i]), 0.0, width);
    const double xb = std::clamp(x_of(cuts[i + 1]), 0.0, width);
    const float fy0 = static_cast<float>(cuts[i]), fy1 = static_cast<float>(cuts[i + 1]);
    if (!(fy1 > fy0)) continue;
    const float fx0 = static_cast<float>(xa), fx1 = static_cast<float>(xb);
    *out++ = {fx0, fy0, fx1, fy1, slope(double{fx1} - fx0, double{fy1} - fy0), dir};
  }
  return out;
}

// The segment a-b of a shape that lies wholly inside the pixmap: what add_edge makes of
// it, without the clipping.
Edge* add_inside_edge(Edge* out, Point a, Point b, float height) {
  if (a.y == b.y) {
    if (a.y > 0 && a.y < height) *out++ = {a.x, a.y, b.x, b.y, 0, 0};
    return out;
  }
  const bool down = a.y < b.y;
  const Point top = down ? a : b, bottom = down ? b : a;
  *out++ = {top.x, top.y, bottom.x, bottom.y, slope(double{bottom.x} - top.x, double{bottom.y} - top.y), down ? 1 : -1};
  return out;
}

void build_edges(const Polylines& polylines, std::int32_t width, std::int32_t height, bool inside, Scratch& s) {
  // Clipping cuts a segment into at most three edges.
  s.edges.resize(std::max(s.edges.size(), polylines.points.size() * 3));
  const Point* p = polylines.points.data();
  Edge* out = s.edges.data();
  for (const Contour& contour : polylines.contours) {
    if (contour.end - contour.begin < 2) continue;
    if (inside) {
      for (std::uint32_t i = contour.begin; i + 1 < contour.end; ++i) {
        out = add_inside_edge(out, p[i], p[i + 1], static_cast<float>(height));
      }
      out = add_inside_edge(out, p[contour.end - 1], p[contour.begin], static_cast<float>(height));
      continue;
    }
    for (std::uint32_t i = contour.begin; i < contour.end; ++i) {
      const std::uint32_t next = i + 1 < contour.end ? i + 1 : contour.begin;
      out = add_edge(out, p[i], p[next], width, height);
    }
  }
  const auto count = static_cast<std::uint32_t>(out - s.edges.data());
  s.order.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) s.order[i] = {s.edges[i].y0, i};
  std::sort(s.order.begin(), s.order.end(), [](const EdgeKey& a, const EdgeKey& b) { return a.y0 < b.y0; });
}

// True for one contour that turns one way only and goes round once: a convex polygon,
// whose winding is 0 or 1 everywhere, so plain signed area needs no non-zero care.
bool is_convex_polygon(const Polylines& polylines) {
  if (polylines.contours.size() != 1) return false;
  const Contour& contour = polylines.contours[0];
  const std::uint32_t n = contour.end - contour.begin;
  if (n < 3) return true;
  const Point* p = polylines.points.data() + contour.begin;
  int turn_sign = 0, first_dy = 0, last_dy = 0, dy_changes = 0;
  Point a = p[0], b = p[1];
  for (std::uint32_t i = 0; i < n; ++i, a = b, b = p[i + 1 < n ? i + 1 : i + 1 - n]) {
    const Point c = p[i + 2 < n ? i + 2 : i + 2 - n];
    const float ex = b.x - a.x, ey = b.y - a.y, fx = c.x - b.x, fy = c.y - b.y;
    const float turn = ex * fy - ey * fx;
    const float scale = (ex * ex + ey * ey) * (fx * fx + fy * fy);
    if (turn * turn > 1e-8f * scale) {
      const int sign = turn > 0 ? 1 : -1;
      if (turn_sign != 0 && sign != turn_sign) return false;
      turn_sign = sign;
    }
    const int dy = ey > 0 ? 1 : ey < 0 ? -1 : 0;
    if (dy == 0) continue;
    if (first_dy == 0) first_dy = dy;
    if (last_dy != 0 && dy != last_dy) ++dy_changes;
    last_dy = dy;
  }
  if (last_dy != 0 && last_dy != first_dy) ++dy_changes;
  return dy_changes <= 2;
}

// Which side of the line through a and b the point c lies: positive to the left, negative
// to the right, 0 when it is too close to the line to tell.
int side_of(Point a, Point b, Point c) {
  const double ux = double{b.x} - a.x, uy = double{b.y} - a.y;
  const double vx = double{c.x} - a.x, vy = double{c.y} - a.y;
  const double turn = ux * vy - uy * vx;
  const double tolerance = 1e-9 * (std::abs(ux * vy) + std::abs(uy * vx));
  return turn > tolerance ? 1 : turn < -tolerance ? -1 : 0;
}

// True when the segments a-b and c-d, whose extents overlap, are certainly apart.
bool segments_apart(Point a, Point b, Point c, Point d) {
  const int c_side = side_of(a, b, c), d_side = side_of(a, b, d);
  if (c_side != 0 && c_side == d_side) return true;
  const int a_side = side_of(c, d, a), b_side = side_of(c, d, b);
  return a_side != 0 && a_side == b_side;
}

// Copies the contours' points without repeats, each from its topmost point (so that no
// chain runs round its end) and closed by it again, with the edges' extents; false when a
// contour has fewer than three edges.
bool gather_outline(const Polylines& polylines, Outline& outline) {
  outline.points.clear();
  outline.contour_edges.clear();
  for (const Contour& contour : polylines.contours) {
    if (contour.end - contour.begin < 3) return false;
    const Point* p = polylines.points.data();
    std::uint32_t top = contour.begin;
    for (std::uint32_t i = contour.begin + 1; i < contour.end; ++i) {
      if (p[i].y < p[top].y) top = i;
    }
    const auto start = static_cast<std::uint32_t>(outline.points.size());
    const Point first = p[top];
    outline.points.push_back(first);
    for (std::uint32_t n = 1; n < contour.end - contour.begin; ++n) {
      const std::uint32_t i = top + n < contour.end ? top + n : top + n - (contour.end - contour.begin);
      const Point last = outline.points.back();
      if (p[i].x != last.x || p[i].y != last.y) outline.points.push_back(p[i]);
    }
    const Point last = outline.points.back();
    if (last.x == first.x && last.y == first.y) outline.points.pop_back();
    if (outline.points.size() - start < 3) return false;
    outline.points.push_back(first);
    outline.contour_edges.push_back(start);
  }
  // Past the last contour's edges, as if another contour started after its closing point.
  outline.contour_edges.push_back(static_cast<std::uint32_t>(outline.points.size()));
  const std::size_t n = outline.points.size();
  outline.boxes.resize(n);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const Point a = outline.points[k], b = outline.points[k + 1];
    outline.boxes[k] = {std::min(a.y, b.y), std::max(a.y, b.y), std::min(a.x, b.x), std::max(a.x, b.x)};
  }
  return true;
}

// Splits each contour's edges into chains; false when there are more than `limit`.
bool build_chains(Outline& outline, std::size_t limit) {
  const Point* p = outline.points.data();
  outline.chains.clear();
  for (std::uint32_t c = 0; c + 1 < outline.contour_edges.size(); ++c) {
    const std::uint32_t end = outline.contour_edges[c + 1] - 1;
    for (std::uint32_t k = outline.contour_edges[c]; k < end; ++k) {
      const int dir = p[k + 1].y > p[k].y ? 1 : p[k + 1].y < p[k].y ? -1 : 0;
      const auto [top, bottom, left, right] = outline.boxes[k];
      Chain* last = outline.chains.empty() ? nullptr : &outline.chains.back();
      if (dir != 0 && last != nullptr && last->contour == c && last->top != last->bottom &&
          (last->up ? -1 : 1) == dir) {
        last->end = k + 1;
        last->top = std::min(last->top, top);
        last->bottom = std::max(last->bottom, bottom);
        last->left = std::min(last->left, left);
        last->right = std::max(last->right, right);
        continue;
      }
      if (outline.chains.size() == limit) return false;
      outline.chains.push_back({k, k + 1, c, dir < 0, top, bottom, left, right});
    }
  }
  return true;
}

// True when two neighbouring edges, a-b then b-c, fold back along each other.
bool folds_back(Point a, Point b, Point c) {
  const float along = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
  return along < 0 && side_of(a, b, c) == 0;
}

// Whether the point lies inside the closed run of points (even-odd: it does not cross
// itself).
bool inside_contour(Point point, const Point* p, std::uint32_t begin, std::uint32_t end) {
  bool inside = false;
  for (std::uint32_t i = begin; i + 1 < end; ++i) {
    const Point a = p[i], b = p[i + 1];
    if ((a.y > point.y) == (b.y > point.y)) continue;
    const double x = a.x + (double{point.y} - a.y) * (double{b.x} - a.x) / (double{b.y} - a.y);
    if (point.x < x) inside = !inside;
  }
  return inside;
}

// Twice the signed area of the closed run of points.
double signed_area(const Point* p, std::uint32_t begin, std::uint32_t end) {
  double sum = 0;
  for (std::uint32_t i = begin; i + 1 < end; ++i) sum += double{p[i].x} * p[i + 1].y - double{p[i + 1].x} * p[i].y;
  return sum;
}

// True when the contours' edges meet only where neighbours share their point (with a
// margin for rounding) and the winding they add up to is 0 or one same 1 or -1
// everywhere: a stroke's outline, a ring, most filled shapes. Plain signed area is then
// the exact non-zero coverage, as for a convex polygon. Edges are compared chain against
// chain, each pair walked once down their common height; shapes with many contours,
// points or chains are not tried.
bool winds_at_most_once(const Polylines& polylines, Outline& outline) {
  constexpr std::size_t MAX_CONTOURS = 4;
  constexpr std::size_t MAX_POINTS = 512;
  constexpr std::size_t MAX_CHAINS = 48;
  const std::size_t contours = polylines.contours.size();
  if (contours == 0 || contours > MAX_CONTOURS || polylines.points.size() > MAX_POINTS) return false;
  if (!gather_outline(polylines, outline) || !build_chains(outline, MAX_CHAINS)) return false;
  const Point* p = outline.points.data();
  const std::vector<std::uint32_t>& starts = outline.contour_edges;
  const std::vector<Chain>& chains = outline.chains;
  // Within a chain every edge goes the same way, so only where chains meet can an edge
  // fold back onto the one before it.
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const Chain& chain = chains[i];
    const std::uint32_t last = chain.end - 1;
    const bool closes = chain.end + 1 == starts[chain.contour + 1];
    const std::uint32_t next = closes ? starts[chain.contour] : chain.end;
    if (folds_back(p[last], p[last + 1], p[next + 1])) return false;
  }
  const auto neighbours = [&](std::uint32_t contour, std::uint32_t i, std::uint32_t j) {
    if (i > j) std::swap(i, j);
    return j == i + 1 || (i == starts[contour] && j + 2 == starts[contour + 1]);
  };
  for (std::size_t i = 0; i < chains.size(); ++i) {
    for (std::size_t j = i + 1; j < chains.size(); ++j) {
      const Chain& u = chains[i];
      const Chain& v = chains[j];
      if (u.bottom < v.top || v.bottom < u.top || u.right < v.left || v.right < u.left) continue;
      const bool same_contour = u.contour == v.contour;
      // Down both chains together, each edge of one against those of the other beside it.
      const std::int32_t step_u = u.up ? -1 : 1, step_v = v.up ? -1 : 1;
      std::uint32_t eu = u.up ? u.end - 1 : u.first, ev = v.up ? v.end - 1 : v.first;
      for (std::uint32_t left_u = u.end - u.first, left_v = v.end - v.first; left_u != 0 && left_v != 0;) {
        const EdgeBox& e = outline.boxes[eu];
        const EdgeBox& f = outline.boxes[ev];
        if (e.top > v.bottom || f.top > u.bottom) break;
        const bool overlap = e.top <= f.bottom && f.top <= e.bottom && e.left <= f.right && f.left <= e.right;
        if (overlap && !(same_contour && neighbours(u.contour, eu, ev)) &&
            !segments_apart(p[eu], p[eu + 1], p[ev], p[ev + 1])) {
          return false;
        }
        if (e.bottom < f.bottom) {
          eu += step_u;
          --left_u;
        } else {
          ev += step_v;
          --left_v;
        }
      }
    }
  }
  if (contours == 1) return true;
  // No contour crosses another, so each lies wholly inside or outside each other one. Just
  // inside a contour the winding is its own turn plus those of the contours around it.
  std::array<int, MAX_CONTOURS> turn{};
  for (std::uint32_t c = 0; c < contours; ++c) {
    const double area = signed_area(p, starts[c], starts[c + 1]);
    if (area == 0) return false;
    turn[c] = area > 0 ? 1 : -1;
  }
  int sign = 0;
  const auto allowed = [&](int winding) {
    if (winding == 0) return true;
    if (winding != 1 && winding != -1) return false;
    if (sign == 0) sign = winding;
    return winding == sign;
  };
  for (std::uint32_t c = 0; c < contours; ++c) {
    int around = 0;
    for (std::uint32_t d = 0; d < contours; ++d) {
      if (d != c && inside_contour(p[starts[c]], p, starts[d], starts[d + 1])) around += turn[d];
    }
    if (!allowed(around) || !allowed(around + turn[c])) return false;
  }
  return true;
}

struct Row {
  float* cells;  // accumulator
  std::uint64_t* touched;
  std::int32_t first_word;  // every row's touched words lie in [first_word, last_word]
  std::int32_t last_word;
};

// Marks the cells [begin, end) as touched.
void mark(Row& row, std::int32_t begin, std::int32_t end) {
  const std::int32_t first = begin >> 6, last = (end - 1) >> 6;
  const std::uint64_t head = ~std::uint64_t{0} << (begin & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((end - 1) & 63));
  if (first == last) {
    row.touched[first] |= head & tail;
    return;
  }
  row.touched[first] |= head;
  for (std::int32_t w = first + 1; w < last; ++w) row.touched[w] = ~std::uint64_t{0};
  row.touched[last] |= tail;
}

// Adds the signed coverage that the segment from (xa, top) to (xb, bottom) of a strip of
// height |d| puts on the cells to its right (d > 0 adds, d < 0 takes away).
void accumulate(Row& row, float xa, float xb, float d) {
  if (xa > xb) std::swap(xa, xb);
  float* acc = row.cells;
  const std::int32_t ia = static_cast<std::int32_t>(xa);
  const std::int32_t ib = static_cast<std::int32_t>(xb);
  mark(row, ia, ib + 2);
  if (ia == ib) {
    const float mid = (xa + xb) * 0.5f - static_cast<float>(ia);
    acc[ia] += d * (1 - mid);
    acc[ia + 1] += d * mid;
    return;
  }
  const float s = d / (xb - xa);  // height per unit of x
  const float wa = static_cast<float>(ia + 1) - xa;
  float previous = s * wa * wa * 0.5f;
  acc[ia] += previous;
  for (std::int32_t c = ia + 1; c < ib; ++c) {
    const float cover = s * (static_cast<float>(c) + 0.5f - xa);
    acc[c] += cover - previous;
    previous = cover;
  }
  const float wb = xb - static_cast<float>(ib);
  const float cover_b = s * (static_cast<float>(ib) - xa) + s * wb * (1 - wb * 0.5f);
  acc[ib] += cover_b - previous;
  acc[ib + 1] += d - cover_b;
}

std::uint8_t coverage_byte(float sum) {
  return static_cast<std::uint8_t>(std::min(std::abs(sum), 1.0f) * 255.0f + 0.5f);
}

// Turns the row's accumulated differences into coverage: touched cells one by one, the
// stretches between them (where the sum stays the same) as runs.
void emit_row(Row& row, std::int32_t y, std::int32_t width, std::vector<std::uint8_t>& coverage, RowSink sink) {
  float sum = 0;
  std::int32_t done = 0;  // cells before this are summed and cleared
  for (std::int32_t w = row.first_word; w <= row.last_word; ++w) {
    std::uint64_t bits = row.touched[w];
    row.touched[w] = 0;
    while (bits != 0) {
      // The next run of touched cells in this word.
      const int from = std::countr_zero(bits);
      const int to = from + std::countr_one(bits >> from);
      bits = to < 64 ? bits & (~std::uint64_t{0} << to) : 0;
      const std::int32_t begin = w * 64 + from, end = w * 64 + to;
      if (begin > done) {
        const std::uint8_t inside = coverage_byte(sum);
        if (inside != 0 && done < width) sink.blit_run(sink.context, y, done, std::min(begin, width), inside);
      }
      for (std::int32_t x = begin; x < end; ++x) {
        sum += row.cells[x];
        row.cells[x] = 0;
        coverage[static_cast<std::size_t>(x - begin)] = coverage_byte(sum);
      }
      if (begin < width) sink.blit_cells(sink.context, y, begin, std::min(end, width), coverage.data());
      done = end;
    }
  }
}

// Keeps the edges that reach into [top, bottom) of the current row, adding new ones.
void update_active(Scratch& s, std::size_t& next, float top, float bottom) {
  while (next < s.order.size() && s.order[next].y0 < bottom) s.active.push_back(&s.edges[s.order[next++].index]);
  std::erase_if(s.active, [&](const Edge* e) { return e->y1 <= top; });
}

// The cluster's edges that span [top, bottom), ordered by x at the top (then bottom).
void gather(Scratch& s, std::span<const Piece> cluster, float top, float bottom) {
  s.strip.clear();
  for (const Piece& p : cluster) {
    if (p.top <= top && p.bottom >= bottom) s.strip.push_back({x_at(*p.edge, top), x_at(*p.edge, bottom), p.edge});
  }
  sort_short(s.strip, [](const StripEdge& a, const StripEdge& b) {
    return a.top < b.top || (a.top == b.top && a.bottom < b.bottom);
  });
}

// Where edges of the gathered strip cross: by insertion sort on the bottom x, every
// swap is a pair of edges that changes order in between.
void find_crossings(Scratch& s, float top, float bottom) {
  s.crossings.clear();
  s.by_bottom = s.strip;
  for (std::size_t i = 1; i < s.by_bottom.size(); ++i) {
    for (std::size_t j = i; j > 0 && s.by_bottom[j - 1].bottom > s.by_bottom[j].bottom; --j) {
      const StripEdge& a = s.by_bottom[j - 1];
      const StripEdge& b = s.by_bottom[j];
      const float gap_top = b.top - a.top, gap_bottom = b.bottom - a.bottom;
      const float y = top + gap_top / (gap_top - gap_bottom) * (bottom - top);
      if (y > top && y < bottom) s.crossings.push_back(y);
      std::swap(s.by_bottom[j - 1], s.by_bottom[j]);
    }
  }
  sort_short(s.crossings, std::less<float>());
}

// The gathered edges in x order, no two crossing: only the edges where the winding
// leaves or returns to 0 are the non-zero outline, and only they add coverage.
void fill_ordered(Scratch& s, Row& row, int winding, float top, float bottom) {
  const float height = bottom - top;
  for (const StripEdge& item : s.strip) {
    const int before = winding;
    winding += item.edge->dir;
    if (before == 0 && winding != 0)
      accumulate(row, item.top, item.bottom, height);
    else if (before != 0 && winding == 0)
      accumulate(row, item.top, item.bottom, -height);
  }
}

// A cluster where edges overlap, cross or end: cut into strips at every end and crossing.
void fill_cluster(Scratch& s, Row& row, std::span<const Piece> cluster, int winding, float top, float bottom) {
  s.breaks.clear();
  s.breaks.push_back(top);
  s.breaks.push_back(bottom);
  for (const Piece& p : cluster) {
    if (p.top > top) s.breaks.push_back(p.top);
    if (p.bottom < bottom) s.breaks.push_back(p.bottom);
  }
  sort_short(s.breaks, std::less<float>());
  for (std::size_t i = 0; i + 1 < s.breaks.size(); ++i) {
    const float a = s.breaks[i], b = s.breaks[i + 1];
    if (!(b > a)) continue;
    gather(s, cluster, a, b);
    if (s.strip.empty()) continue;
    find_crossings(s, a, b);
    if (s.crossings.empty()) {
      fill_ordered(s, row, winding, a, b);
      continue;
    }
    const std::vector<float>& cuts = s.crossings;  // left alone by gather and fill_ordered
    float from = a;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
      const float to = k < cuts.size() ? cuts[k] : b;
      if (to > from) {
        // Edges that cross at the cut are level there: order them by their middles.
        gather(s, cluster, from, to);
        sort_short(s.strip, [](const StripEdge& l, const StripEdge& r) { return l.top + l.bottom < r.top + r.bottom; });
        fill_ordered(s, row, winding, from, to);
      }
      from = std::max(from, to);
    }
  }
}

// Rounds half away from zero, as std::lround does, without a library call. Exact for the
// small values here: x - trunc(x) has no rounding error below 2^23.
int round_to_int(float x) {
  const auto whole = static_cast<int>(x);
  const float part = x - static_cast<float>(whole);
  return whole + (part >= 0.5f) - (part <= -0.5f);
}

// Exact non-zero coverage of one row. The row's edge pieces fall into clusters that
// overlap in x; between clusters the winding is the same all the way down the row, so
// each cluster is filled on its own, knowing the winding on its left. A cluster that is
// one chain of edges going the same way is a plain boundary or nothing; only the rest
// need the strip-by-strip treatment.
void fill_row(Scratch& s, Row& row, float top, float bottom) {
  s.pieces.clear();
  for (const Edge* e : s.active) {
    if (e->dir == 0) {
      s.pieces.push_back({e->x0, e->x1, e->y0, e->y0, std::min(e->x0, e->x1), std::max(e->x0, e->x1), e});
      continue;
    }
    const float a = std::max(e->y0, top), b = std::min(e->y1, bottom);
    if (!(b > a)) continue;
    const float xa = x_at(*e, a), xb = x_at(*e, b);
    s.pieces.push_back({xa, xb, a, b, std::min(xa, xb), std::max(xa, xb), e});
  }
  sort_short(s.pieces, [](const Piece& a, const Piece& b) { return a.left < b.left; });
  // Edges that meet at a vertex may miss each other by rounding: count them as touching.
  constexpr float TOUCH = 1e-3f;
  const float height = bottom - top;
  const std::size_t count = s.pieces.size();
  int winding = 0;
  for (std::size_t i = 0; i < count;) {
    // The cluster starting here, and on the way its net height and how far it goes one way.
    const int dir = s.pieces[i].edge->dir;
    float right = s.pieces[i].right;
    float net = 0, covered = 0;
    bool one_way = true;
    std::size_t j = i;
    do {
      const Piece& p = s.pieces[j];
      right = std::max(right, p.right);
      net += static_cast<float>(p.edge->dir) * (p.bottom - p.top);
      covered += p.bottom - p.top;
      one_way = one_way && p.edge->dir == dir;
      ++j;
    } while (j < count && s.pieces[j].left <= right + TOUCH);
    const std::span<const Piece> cluster(s.pieces.data() + i, j - i);
    if (one_way && std::abs(covered - height) < TOUCH) {
      // One piece at every height: the winding steps from w to w + dir all the way down.
      if ((winding == 0) != (winding + dir == 0)) {
        const float sign = winding == 0 ? 1.0f : -1.0f;
        for (const Piece& p : cluster) accumulate(row, p.x_top, p.x_bottom, sign * (p.bottom - p.top));
      }
    } else {
      fill_cluster(s, row, cluster, winding, top, bottom);
    }
    winding += round_to_int(net / height);
    i = j;
  }
}

void rasterize_anti_aliased(Scratch& s, std::int32_t width, const Rect& box, std::int32_t first_row,
                            std::int32_t end_row, bool winding_at_most_one, RowSink sink) {
  // Edges stay within the shape's bounds and the pixmap and touch at most two cells to the
  // right of their own; one cell more on either side allows for rounding when clipping.
  const std::int32_t first_cell = std::max(static_cast<std::int32_t>(std::max(box.left, 0.0f)) - 1, 0);
  const std::int32_t last_cell =
      std::min(static_cast<std::int32_t>(std::min(box.right, static_cast<float>(width))) + 2, width + 1);
  Row row{s.accumulator.data(), s.touched.data(), first_cell >> 6, last_cell >> 6};
  std::size_t next = 0;
  s.active.clear();
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const float top = static_cast<float>(y), bottom = top + 1;
    update_active(s, next, top, bottom);
    if (s.active.empty()) {
      if (next >= s.order.size()) break;
      continue;
    }
    if (winding_at_most_one) {
      for (const Edge* e : s.active) {
        const float a = std::max(e->y0, top), b = std::min(e->y1, bottom);
        if (b > a) accumulate(row, x_at(*e, a), x_at(*e, b), (b - a) * static_cast<float>(e->dir));
      }
    } else {
      fill_row(s, row, top, bottom);
    }
    emit_row(row, y, width, s.coverage, sink);
  }
}

void rasterize_aliased(Scratch& s, std::int32_t width, std::int32_t first_row, std::int32_t end_row, RowSink sink) {
  std::size_t next = 0;
  s.active.clear();
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const float centre = static_cast<float>(y) + 0.5f;
    while (next < s.order.size() && s.order[next].y0 <= centre) s.active.push_back(&s.edges[s.order[next++].index]);
    std::erase_if(s.active, [&](const Edge* e) { return e->y1 <= centre; });
    if (s.active.empty()) {
      if (next >= s.order.size()) break;
      continue;
    }
    s.centre_crossings.clear();
    for (const Edge* e : s.active) s.centre_crossings.push_back({x_at(*e, centre), e->dir});
    sort_short(s.centre_crossings, std::less<std::pair<float, int>>());
    // Runs of pixels whose centres have a non-zero winding.
    int winding = 0;
    float start = 0;
    for (const auto& [x, dir] : s.centre_crossings) {
      const int before = winding;
      winding += dir;
      if (before == 0 && winding != 0) start = x;
      if (before == 0 || winding != 0) continue;
      const auto first = static_cast<std::int32_t>(std::clamp(std::ceil(start - 0.5f), 0.0f, float(width)));
      const auto end = static_cast<std::int32_t>(std::clamp(std::ceil(x - 0.5f), 0.0f, float(width)));
      if (end > first) sink.blit_run(sink.context, y, first, end, 255);
    }
  }
}

}  // namespace

void rasterize(const Polylines& polylines, std::int32_t width, std::int32_t height, bool anti_alias, RowSink sink) {
  if (width <= 0 || height <= 0) return;
  Rect box;
  if (!bounds(polylines, box)) return;
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  if (box.right <= 0 || box.bottom <= 0 || box.left >= w || box.top >= h) return;
  const bool inside = box.left >= 0 && box.top >= 0 && box.right <= w && box.bottom <= h;
  Scratch& s = scratch();
  build_edges(polylines, width, height, inside, s);
  if (s.order.empty()) return;
  float top = s.order.front().y0, bottom = 0;
  for (std::size_t i = 0; i < s.order.size(); ++i) bottom = std::max(bottom, s.edges[i].y1);
  const auto first_row = static_cast<std::int32_t>(std::floor(top));
  const auto end_row = std::min(height, static_cast<std::int32_t>(std::ceil(bottom)));
  const std::size_t cells = static_cast<std::size_t>(width) + 2;
  if (s.accumulator.size() < cells) s.accumulator.assign(cells, 0.0f);
  if (s.coverage.size() < cells) s.coverage.resize(cells);
  const std::size_t words = cells / 64 + 1;
  if (s.touched.size() < words) s.touched.assign(words, 0);
  if (anti_alias) {
    const bool plain = is_convex_polygon(polylines) || winds_at_most_once(polylines, s.outline);
    rasterize_anti_aliased(s, width, box, first_row, end_row, plain, sink);
  } else
    rasterize_aliased(s, width, first_row, end_row, sink);
}

}  // namespace zindle::canvas
