#include "canvas/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zindle::canvas {
namespace {

// A line segment going down (y0 < y1); dir is +1 when the contour went down, -1 up.
struct Edge {
  float x0, y0, x1, y1;
  float dxdy;
  int dir;
};

float x_at(const Edge& e, float y) { return e.x0 + (y - e.y0) * e.dxdy; }

// One edge inside a horizontal strip of a row: x at the strip's top and bottom.
struct StripEdge {
  float top;
  float bottom;
  const Edge* edge;
};

// Scratch reused between draws: the user-interface thread draws dozens of shapes a frame.
struct Scratch {
  std::vector<Edge> edges;
  std::vector<const Edge*> active;
  std::vector<float> breaks;
  std::vector<float> crossings;
  std::vector<StripEdge> strip;
  std::vector<StripEdge> by_bottom;
  std::vector<float> accumulator;  // signed coverage differences, width + 2 cells
  std::vector<std::uint8_t> coverage;
  std::vector<std::pair<float, int>> crossings_x;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Adds the segment a-b, clipped to the rows [0, height); the parts left of x = 0 or right
// of x = width are pushed onto those lines, which keeps the winding right inside.
void add_edge(std::vector<Edge>& edges, Point a, Point b, double width, double height) {
  int dir = 1;
  double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  if (y0 == y1) return;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  if (y1 <= 0 || y0 >= height) return;
  const double slope = (x1 - x0) / (y1 - y0);
  const auto x_of = [&](double y) { return x0 + (y - y0) * slope; };
  const double top = std::max(y0, 0.0), bottom = std::min(y1, height);
  double cuts[4] = {top, bottom, top, top};
  int count = 2;
  for (const double boundary : {0.0, width}) {
    if ((x0 - boundary) * (x1 - boundary) < 0) {
      const double y = y0 + (boundary - x0) / slope;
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
    edges.push_back({fx0, fy0, fx1, fy1, (fx1 - fx0) / (fy1 - fy0), dir});
  }
}

void build_edges(const Polylines& polylines, std::int32_t width, std::int32_t height, std::vector<Edge>& edges) {
  edges.clear();
  for (const Contour& contour : polylines.contours) {
    if (contour.end - contour.begin < 2) continue;
    for (std::uint32_t i = contour.begin; i < contour.end; ++i) {
      const std::uint32_t next = i + 1 < contour.end ? i + 1 : contour.begin;
      add_edge(edges, polylines.points[i], polylines.points[next], width, height);
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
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
  for (std::uint32_t i = 0; i < n; ++i) {
    const Point a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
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

struct Row {
  float* cells;  // accumulator
  std::int32_t min_cell;
  std::int32_t end_cell;
};

// Adds the signed coverage that the segment from (xa, top) to (xb, bottom) of a strip of
// height |d| puts on the cells to its right (d > 0 adds, d < 0 takes away).
void accumulate(Row& row, float xa, float xb, float d) {
  if (xa > xb) std::swap(xa, xb);
  float* acc = row.cells;
  const std::int32_t ia = static_cast<std::int32_t>(xa);
  const std::int32_t ib = static_cast<std::int32_t>(xb);
  row.min_cell = std::min(row.min_cell, ia);
  row.end_cell = std::max(row.end_cell, ib + 2);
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

// Turns the row's accumulated differences into coverage bytes and hands them on.
void emit_row(Row& row, std::int32_t y, std::int32_t width, std::vector<std::uint8_t>& coverage, RowSink sink) {
  if (row.end_cell <= row.min_cell) return;
  const std::int32_t x0 = std::max(row.min_cell, 0);
  const std::int32_t x1 = std::min(row.end_cell, width);
  float sum = 0;
  bool any = false;
  for (std::int32_t x = x0; x < x1; ++x) {
    sum += row.cells[x];
    row.cells[x] = 0;
    const float a = std::min(std::abs(sum), 1.0f);
    const auto value = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
    coverage[static_cast<std::size_t>(x - x0)] = value;
    any = any || value != 0;
  }
  std::fill(row.cells + x1, row.cells + row.end_cell, 0.0f);
  if (any && x1 > x0) sink.blit(sink.context, y, x0, x1, coverage.data());
  row.min_cell = width + 2;
  row.end_cell = 0;
}

// Keeps the edges that reach into [top, bottom) of the current row, adding new ones.
void update_active(Scratch& s, std::size_t& next, float top, float bottom) {
  while (next < s.edges.size() && s.edges[next].y0 < bottom) s.active.push_back(&s.edges[next++]);
  std::erase_if(s.active, [&](const Edge* e) { return e->y1 <= top; });
}

// The part of the row between top and bottom where no two edges cross: the edges are
// ordered by x, so the non-zero outline is the edges where the winding leaves or
// returns to 0; only those add coverage.
void fill_strip(Scratch& s, Row& row, float top, float bottom) {
  s.strip.clear();
  for (const Edge* e : s.active) {
    if (e->y0 <= top && e->y1 >= bottom) s.strip.push_back({x_at(*e, top), x_at(*e, bottom), e});
  }
  std::sort(s.strip.begin(), s.strip.end(),
            [](const StripEdge& a, const StripEdge& b) { return a.top + a.bottom < b.top + b.bottom; });
  const float height = bottom - top;
  int winding = 0;
  for (const StripEdge& item : s.strip) {
    const int before = winding;
    winding += item.edge->dir;
    if (before == 0 && winding != 0) accumulate(row, item.top, item.bottom, height);
    else if (before != 0 && winding == 0) accumulate(row, item.top, item.bottom, -height);
  }
}

// Splits [top, bottom) where edges cross, so that each piece can be filled by order.
void fill_piece(Scratch& s, Row& row, float top, float bottom) {
  s.strip.clear();
  for (const Edge* e : s.active) {
    if (e->y0 <= top && e->y1 >= bottom) s.strip.push_back({x_at(*e, top), x_at(*e, bottom), e});
  }
  if (s.strip.empty()) return;
  std::sort(s.strip.begin(), s.strip.end(), [](const StripEdge& a, const StripEdge& b) {
    return a.top < b.top || (a.top == b.top && a.bottom < b.bottom);
  });
  // Insertion sort by the bottom x: every swap is a pair of edges that cross in between.
  s.crossings.clear();
  s.by_bottom = s.strip;
  for (std::size_t i = 1; i < s.by_bottom.size(); ++i) {
    for (std::size_t j = i; j > 0 && s.by_bottom[j - 1].bottom > s.by_bottom[j].bottom; --j) {
      const StripEdge& a = s.by_bottom[j - 1];
      const StripEdge& b = s.by_bottom[j];
      const float gap_top = b.top - a.top, gap_bottom = b.bottom - a.bottom;
      const float t = gap_top / (gap_top - gap_bottom);
      const float y = top + t * (bottom - top);
      if (y > top && y < bottom) s.crossings.push_back(y);
      std::swap(s.by_bottom[j - 1], s.by_bottom[j]);
    }
  }
  std::sort(s.crossings.begin(), s.crossings.end());
  float from = top;
  for (const float cut : s.crossings) {
    if (cut > from) fill_strip(s, row, from, cut);
    from = std::max(from, cut);
  }
  if (bottom > from) fill_strip(s, row, from, bottom);
}

void rasterize_anti_aliased(Scratch& s, std::int32_t width, std::int32_t first_row, std::int32_t end_row,
                            bool convex, RowSink sink) {
  Row row{s.accumulator.data(), width + 2, 0};
  std::size_t next = 0;
  s.active.clear();
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const float top = static_cast<float>(y), bottom = top + 1;
    update_active(s, next, top, bottom);
    if (s.active.empty()) {
      if (next >= s.edges.size()) break;
      continue;
    }
    if (convex) {
      for (const Edge* e : s.active) {
        const float a = std::max(e->y0, top), b = std::min(e->y1, bottom);
        if (b > a) accumulate(row, x_at(*e, a), x_at(*e, b), (b - a) * static_cast<float>(e->dir));
      }
    } else {
      s.breaks.clear();
      s.breaks.push_back(top);
      s.breaks.push_back(bottom);
      for (const Edge* e : s.active) {
        if (e->y0 > top && e->y0 < bottom) s.breaks.push_back(e->y0);
        if (e->y1 > top && e->y1 < bottom) s.breaks.push_back(e->y1);
      }
      std::sort(s.breaks.begin(), s.breaks.end());
      for (std::size_t i = 0; i + 1 < s.breaks.size(); ++i) {
        if (s.breaks[i + 1] > s.breaks[i]) fill_piece(s, row, s.breaks[i], s.breaks[i + 1]);
      }
    }
    emit_row(row, y, width, s.coverage, sink);
  }
}

void rasterize_aliased(Scratch& s, std::int32_t width, std::int32_t first_row, std::int32_t end_row, RowSink sink) {
  std::size_t next = 0;
  s.active.clear();
  for (std::int32_t y = first_row; y < end_row; ++y) {
    const float centre = static_cast<float>(y) + 0.5f;
    while (next < s.edges.size() && s.edges[next].y0 <= centre) s.active.push_back(&s.edges[next++]);
    std::erase_if(s.active, [&](const Edge* e) { return e->y1 <= centre; });
    if (s.active.empty()) {
      if (next >= s.edges.size()) break;
      continue;
    }
    s.crossings_x.clear();
    for (const Edge* e : s.active) s.crossings_x.push_back({x_at(*e, centre), e->dir});
    std::sort(s.crossings_x.begin(), s.crossings_x.end());
    // Spans of pixels whose centres have a non-zero winding, gaps left at 0.
    std::int32_t x0 = -1, x1 = -1;
    int winding = 0;
    float start = 0;
    for (const auto& [x, dir] : s.crossings_x) {
      const int before = winding;
      winding += dir;
      if (before == 0 && winding != 0) start = x;
      if (before == 0 || winding != 0) continue;
      const auto first = static_cast<std::int32_t>(std::clamp(std::ceil(start - 0.5f), 0.0f, float(width)));
      const auto end = static_cast<std::int32_t>(std::clamp(std::ceil(x - 0.5f), 0.0f, float(width)));
      if (end <= first) continue;
      if (x0 < 0) x0 = x1 = first;
      std::fill(s.coverage.begin() + (x1 - x0), s.coverage.begin() + (first - x0), std::uint8_t{0});
      std::fill(s.coverage.begin() + (first - x0), s.coverage.begin() + (end - x0), std::uint8_t{255});
      x1 = std::max(x1, end);
    }
    if (x1 > x0) sink.blit(sink.context, y, x0, x1, s.coverage.data());
  }
}

}  // namespace

void rasterize(const Polylines& polylines, std::int32_t width, std::int32_t height, bool anti_alias, RowSink sink) {
  if (width <= 0 || height <= 0) return;
  Scratch& s = scratch();
  build_edges(polylines, width, height, s.edges);
  if (s.edges.empty()) return;
  float top = s.edges.front().y0, bottom = 0;
  for (const Edge& e : s.edges) bottom = std::max(bottom, e.y1);
  const auto first_row = static_cast<std::int32_t>(std::floor(top));
  const auto end_row = std::min(height, static_cast<std::int32_t>(std::ceil(bottom)));
  const std::size_t cells = static_cast<std::size_t>(width) + 2;
  if (s.accumulator.size() < cells) s.accumulator.assign(cells, 0.0f);
  if (s.coverage.size() < cells) s.coverage.resize(cells);
  if (anti_alias) rasterize_anti_aliased(s, width, first_row, end_row, is_convex_polygon(polylines), sink);
  else rasterize_aliased(s, width, first_row, end_row, sink);
}

}  // namespace zindle::canvas
