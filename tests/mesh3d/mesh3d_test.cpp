// The placement algebra, the shape builders and the rasteriser's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mesh3d/renderer.h"
#include "mesh3d/sample_grid.h"

namespace zindle {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// Expands along the first three entries; a matrix and its transpose have the same determinant, so
// the result does not depend on whether rows or columns are stored first. A rotation gives +1, a
// reflection -1.
float determinant(const Transform3& t) {
  const auto& m = t.m;
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// The tolerance is absolute and applies to each component separately. Passing 0 demands exact
// equality.
void expect_near(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Placement, AlignYIsAProperRotationOntoTheDirection) {
  // The directions include Y itself and its exact opposite, where a cross product with Y vanishes
  // and gives no rotation axis, and vectors that are not unit length: {3, -4, 0} has length 5 and
  // must come out as (0.6, -0.8, 0).
  for (const Vec3 direction : {Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{3, -4, 0}, Vec3{0, -2, 0}, Vec3{1, 1, 1}}) {
    const Transform3 t = align_y(direction);
    // A determinant of +1 rules out a mirrored frame, which would also pass the length and angle
    // checks below but would turn triangles inside out.
    EXPECT_NEAR(determinant(t), 1.0f, 1e-5f);
    expect_near(apply_point(t, {0, 1, 0}), normalise(direction));
    // Columns stay unit length and orthogonal.
    const Vec3 x = apply_point(t, {1, 0, 0});
    const Vec3 z = apply_point(t, {0, 0, 1});
    EXPECT_NEAR(length(x), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(x, z), 0.0f, 1e-5f);
  }
  expect_near(apply_point(align_y({0, 0, 1}), {0, 1, 0}), {0, 0, 1});
}

TEST(Placement, ComposeAppliesTheRightFactorFirst) {
  // The point (1, 1, 1) is scaled to (2, 3, 4) and then moved to (12, 3, 4). In the other order it
  // would be moved first and end at (22, 3, 4).
  const Transform3 t = compose(translation(10, 0, 0), scaling(2, 3, 4));
  expect_near(apply_point(t, {1, 1, 1}), {12, 3, 4});
  const Transform3 turned = compose(rotation_y(PI / 2), translation(1, 0, 0));
  // rotation_y maps +x to -z.
  expect_near(apply_point(turned, {0, 0, 0}), {0, 0, -1});
  expect_near(apply_point(rotation_z(PI / 2), {1, 0, 0}), {0, 1, 0});
}

TEST(Placement, NormalMatrixIsTheInverseTransposeOrTheMatrixWhenSingular) {
  const Transform3 stretched = scaling(2, 1, 0.5f);
  // For a pure scaling the inverse transpose holds the reciprocals: 1/2, 1 and 1/0.5 = 2.
  expect_near(apply_matrix(normal_matrix(stretched), {1, 1, 1}), {0.5f, 1, 2});
  // Flattening Y makes the determinant zero, so there is no inverse to take; the matrix must come
  // back unchanged, hence the exact comparison.
  const Transform3 flat = scaling(1, 0, 1);
  EXPECT_EQ(normal_matrix(flat), flat.m);
}

TEST(Normalise, ShortVectorsBecomeUp) {
  expect_near(normalise({0, 0, 0}), {0, 1, 0});
  // A vector this short has no dependable direction, so it is replaced by up instead of being
  // divided by its tiny length.
  expect_near(normalise({1e-10f, 0, 0}), {0, 1, 0});
  expect_near(normalise({0, 0, -3}), {0, 0, -1});
}

TEST(Superquadric, ExponentOneIsTheUnitSphereWithNormalEqualToPosition) {
  // The steps divide neither range evenly, so apart from the start values the samples miss the
  // poles and axes, where many terms are 0 or 1 and a mistake could stay hidden.
  for (float theta = 0; theta < 2 * PI; theta += 0.37f) {
    for (float phi = 0; phi <= PI; phi += 0.29f) {
      const SurfacePoint point = superquadric_point(theta, phi, 1, 1);
      EXPECT_NEAR(length(point.position), 1.0f, 1e-5f);
      expect_near(point.normal, point.position, 1e-4f);
    }
  }
  // Powers below 1 magnify the float rounding of cos(pi/2).
  expect_near(superquadric_point(0, 0, 0.6f, 0.7f).position, {0, -1, 0}, 1e-4f);
  // In float, cos(pi/2) is about 4.4e-8 in size rather than 0. Raised to the power 0.6 it becomes
  // about 4e-5, more than the default tolerance allows but within 1e-4.
  expect_near(superquadric_point(PI / 2, PI / 2, 0.6f, 0.7f).position, {0, 0, 1}, 1e-4f);
}

// Every triangle but the degenerate pole ones must face away from the mesh's origin, and
// every normal must have unit length.
void expect_outward(const Mesh& mesh) {
  for (const Vec3& n : mesh.normals) ASSERT_NEAR(length(n), 1.0f, 1e-4f);
  for (const auto& t : mesh.triangles) {
    // Checked before the indices are used to read positions. ASSERT leaves only this helper, so
    // the calling test goes on with its next mesh.
    ASSERT_LT(std::max({t[0], t[1], t[2]}), usable_vertex_count(mesh));
    const Vec3 a = mesh.positions[t[0]], b = mesh.positions[t[1]], c = mesh.positions[t[2]];
    // a + b + c points from the origin towards the triangle's centre, and the cross product is its
    // face normal. For (1,0,0), (0,1,0), (0,0,1) both are (1,1,1), giving 3. A degenerate triangle
    // has a zero cross product and passes because equality is allowed.
    EXPECT_GE(dot(a + b + c, cross(b - a, c - a)), 0.0f);
  }
}

TEST(Builders, CountsAndOrientation) {
  struct Case {
    const char* name;
    Mesh mesh;
    std::size_t vertices;
    std::size_t triangles;
  };
  // A 20x14 sphere has 2 poles and 13 rings of 20, so 262 vertices, and 2 * 20 cap triangles plus
  // 2 * 20 * 12 in the bands, so 520. The superellipsoid is a full grid of 33 * 25 = 825 vertices,
  // with the seam and poles repeated, and 2 * 32 * 24 triangles. The tubes repeat their seam too:
  // 2 * 37 = 74.
  const Case cases[] = {
      {"uv_sphere 20x14", uv_sphere(20, 14), 262, 520},
      {"uv_sphere 40x28", uv_sphere(40, 28), 2 + 27 * 40, 2 * 40 + 2 * 40 * 26},
      {"superellipsoid 32x24", superellipsoid(32, 24, 0.62f, 0.7f), 825, 1536},
      {"open_cylinder", open_cylinder(), 40, 40},
      {"tapered_tube 36", tapered_tube(36, 0.92f, 1.15f, 0), 74, 72},
      {"half tapered_tube 32", tapered_tube(32, 0.95f, 1.3f, PI), 66, 64},
      {"squircle_patch", squircle_patch(0.82f, 0.325f), 1 + 5 * 48, 48 + 2 * 48 * 4},
      {"surface_band", surface_band(0.62f, 0.7f, 1.94f, 0.0175f, 2), 3 * 41, 2 * 2 * 40},
  };
  for (const Case& c : cases) {
    // Adds the mesh's name to failures reported inside expect_outward(), which does not know which
    // case it is checking.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mesh.positions.size(), c.vertices);
    EXPECT_EQ(c.mesh.triangles.size(), c.triangles);
    expect_outward(c.mesh);
  }
}

TEST(Builders, HalfTubeLiesAwayFromTheViewer) {
  // Larger z is nearer the viewer, so the half tube must stay at or below zero; the tolerance
  // covers rounding where the arc meets the plane z = 0.
  for (const Vec3& p : tapered_tube(32, 0.95f, 1.3f, PI).positions) EXPECT_LE(p.z, 1e-5f);
}

TEST(Builders, SingleTriangleKeepsTheCallersWinding) {
  // These corners run so that the face normal is (0,1,0) x (1,0,0) = (0,0,-1). The builder must
  // keep that order and derive the normals from it, not turn the triangle towards the viewer.
  const Mesh mesh = single_triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
  EXPECT_EQ(mesh.triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
  for (const Vec3& n : mesh.normals) expect_near(n, {0, 0, -1});
}

TEST(Builders, SurfacePatchLiesOnItsSuperellipsoid) {
  const std::vector<SurfaceAngle> outline{{1.2f, 1.3f}, {1.9f, 1.3f}, {1.9f, 1.8f}, {1.2f, 1.8f}};
  // The patch has its centre at index 0, followed by 4 rings with one vertex per outline point.
  // With 4 points the outermost ring begins at 1 + 3 * 4 = 13.
  const Mesh patch = surface_patch(0.62f, 0.7f, outline, 1.54f, 4);
  expect_near(patch.positions[0], superquadric_point(PI / 2, 1.54f, 0.62f, 0.7f).position, 0);
  // The outermost ring runs through the outline itself.
  for (std::size_t k = 0; k < outline.size(); ++k) {
    expect_near(patch.positions[1 + 3 * outline.size() + k],
                superquadric_point(outline[k].theta, outline[k].phi, 0.62f, 0.7f).position);
  }
}

TEST(Kit, SegmentBetweenEqualPointsIsATinyTubeAlongY) {
  FigureKit kit = make_figure_kit(uv_sphere(8, 6));
  begin_frame(kit.renderer, 16, 16, canvas::identity());
  draw_segment(kit, {8, 8, 0}, {8, 8, 0}, 2, 0xFF0000);
  const Transform3& placement = kit.renderer.draws.at(0).placement;
  // Equal end points give a direction of length zero, and dividing by that length would fill the
  // matrix with values that are not finite.
  for (const float value : placement.m) EXPECT_TRUE(std::isfinite(value));
  expect_near(apply_point(placement, {0, 1, 0}), {8, 8 + 1e-6f, 0});
  EXPECT_NEAR(length(apply_point(placement, {1, 0, 0}) - Vec3{8, 8, 0}), 2.0f, 1e-5f);
}

// --- Rasteriser ----------------------------------------------------------------------

constexpr std::uint32_t RED = 0x0000FF;
// Red is in the lowest byte and green in the next, matching channels 0 and 1 of a pixel in the
// resolved frame.
constexpr std::uint32_t GREEN = 0x00FF00;

// Both triangles share the diagonal from (x0, y0) to (x1, y1). With x0 < x1 and y0 < y1 the
// winding is front-facing, which the culling tests depend on.
Mesh quad(float x0, float y0, float x1, float y1, float z) {
  Mesh mesh;
  mesh.positions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  mesh.normals.assign(4, {0, 0, 1});
  mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
  return mesh;
}

// Unlit and double-sided: the colour lands as given, whatever the winding.
void draw_flat(MeshRenderer& renderer, const Mesh& mesh, std::uint32_t colour, float bias = 0) {
  // The default Transform3 leaves points where they are, so mesh coordinates are pixel coordinates
  // under an identity frame transform.
  draw_mesh(renderer, mesh, Transform3{}, colour, DEFAULT_MATERIAL, true, true, bias);
}

canvas::Pixmap frame_of(std::int32_t width, std::int32_t height) { return *canvas::create_pixmap(width, height); }

// Four bytes per pixel; the pointer is into the frame's own storage and is good only while the
// frame lives.
const std::uint8_t* pixel(const canvas::Pixmap& frame, std::int32_t x, std::int32_t y) { return frame.row(y) + x * 4; }

TEST(Rasteriser, EqualDepthKeepsTheFirstDrawOnASharedEdge) {
  MeshRenderer renderer;
  begin_frame(renderer, 8, 8, canvas::identity());
  Mesh upper;
  upper.positions = {{0, 0, 1}, {8, 0, 1}, {8, 8, 1}};
  upper.normals.assign(3, {0, 0, 1});
  upper.triangles = {{0, 1, 2}};
  Mesh lower = upper;
  lower.positions = {{0, 0, 1}, {8, 8, 1}, {0, 8, 1}};
  draw_flat(renderer, upper, RED);
  draw_flat(renderer, lower, GREEN);
  // There are two samples per pixel in each direction, so an 8x8 frame has 16x16. Those on the
  // diagonal lie exactly on the edge both triangles share, at equal depth, and must stay with the
  // first draw.
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(sample_part_id(renderer, i, i), 1) << "diagonal sample " << i;
  }
  EXPECT_EQ(sample_part_id(renderer, 0, 15), 2);
  EXPECT_EQ(sample_part_id(renderer, 15, 0), 1);
}

TEST(Rasteriser, RedrawingAtEqualDepthChangesNothingButSpendsAnId) {
  MeshRenderer renderer;
  begin_frame(renderer, 8, 8, canvas::identity());
  const Mesh square = quad(1, 1, 7, 7, 0);
  draw_flat(renderer, square, RED);
  draw_flat(renderer, square, GREEN);
  // Ids start at 1 in each frame and 0 means nothing was drawn. Two draws leave 3 as the next id,
  // even though the second changed no sample.
  EXPECT_EQ(renderer.next_part_id, 3);
  EXPECT_EQ(sample_part_id(renderer, 8, 8), 1);
  canvas::Pixmap frame = frame_of(8, 8);
  resolve(renderer, frame);
  EXPECT_EQ(pixel(frame, 4, 4)[0], 255);
  EXPECT_EQ(pixel(frame, 4, 4)[1], 0);
}

TEST(Rasteriser, PartIdsSaturateAt65535) {
  MeshRenderer renderer;
  begin_frame(renderer, 4, 4, canvas::identity());
  const Mesh nothing;
  // Drawing an empty mesh still uses up an id, so this moves the counter from 1 to 65534 cheaply.
  for (int i = 0; i < 65533; ++i) draw_flat(renderer, nothing, RED);
  EXPECT_EQ(renderer.next_part_id, 65534);
  draw_flat(renderer, nothing, RED);  // the 65534th draw
  EXPECT_EQ(renderer.next_part_id, 65535);
  draw_flat(renderer, quad(0, 0, 2, 4, 0), RED);
  draw_flat(renderer, quad(2, 0, 4, 4, 0), GREEN);
  EXPECT_EQ(renderer.next_part_id, 65535);
  // Past the maximum, later parts share the id 65535. Wrapping round to 0 instead would make them
  // look like background.
  EXPECT_EQ(sample_part_id(renderer, 1, 1), 65535);
  EXPECT_EQ(sample_part_id(renderer, 6, 1), 65535);
}

TEST(Rasteriser, BackFacesAreCulledUnlessDoubleSided) {
  const Mesh facing_away = [] {
    Mesh mesh = quad(1, 1, 7, 7, 0);
    // Swapping two indices reverses the winding without moving any vertex.
    for (auto& t : mesh.triangles) std::swap(t[1], t[2]);
    return mesh;
  }();
  for (const bool double_sided : {false, true}) {
    MeshRenderer renderer;
    begin_frame(renderer, 8, 8, canvas::identity());
    draw_mesh(renderer, quad(1, 1, 7, 7, 0), Transform3{}, RED, DEFAULT_MATERIAL, true, double_sided, 0);
    // The bias of 1 brings this mesh in front of the first. Without it both would have equal
    // depth, the first would win either way, and the test could not tell a culled mesh from a
    // hidden one.
    draw_mesh(renderer, facing_away, Transform3{}, GREEN, DEFAULT_MATERIAL, true, double_sided, 1);
    EXPECT_EQ(sample_part_id(renderer, 8, 8), double_sided ? 2 : 1) << double_sided;
  }
}

TEST(Rasteriser, CullingIgnoresAMirroringFrameTransform) {
  // A front face and a back face side by side; mirrored, they swap sides on screen but the
  // front face is still the one drawn.
  Mesh front = quad(1, 1, 7, 7, 0);
  Mesh back = quad(9, 1, 15, 7, 0);
  for (auto& t : back.triangles) std::swap(t[1], t[2]);
  // Maps x to 16 - x, so the front quad at 1 to 7 lands on 9 to 15. Sample 8 is at x = 4.25 and
  // sample 24 at x = 12.25, inside one quad each.
  const Transform2 mirror{-1, 0, 0, 1, 16, 0};
  for (const Transform2& transform : {canvas::identity(), mirror}) {
    MeshRenderer renderer;
    begin_frame(renderer, 16, 8, transform);
    draw_mesh(renderer, front, Transform3{}, RED, DEFAULT_MATERIAL, true, false, 0);
    draw_mesh(renderer, back, Transform3{}, GREEN, DEFAULT_MATERIAL, true, false, 0);
    const bool mirrored = transform.sx < 0;
    EXPECT_EQ(sample_part_id(renderer, mirrored ? 24 : 8, 8), 1) << mirrored;
    EXPECT_EQ(sample_part_id(renderer, mirrored ? 8 : 24, 8), 0) << mirrored;
  }
}

TEST(Rasteriser, MirroredTransformMirrorsThePicture) {
  const Mesh sphere = uv_sphere(20, 14);
  const Transform3 placement = compose(compose(translation(16, 16, 0), rotation_y(0.6f)), scaling(10, 12, 9));
  const Transform2 mirrors[2] = {canvas::identity(), {-1, 0, 0, 1, 32, 0}};
  canvas::Pixmap frames[2] = {frame_of(32, 32), frame_of(32, 32)};
  for (int i = 0; i < 2; ++i) {
    MeshRenderer renderer;
    begin_frame(renderer, 32, 32, mirrors[i]);
    draw_mesh_default(renderer, sphere, placement, 0x9E5F2A, false, 0);
    resolve(renderer, frames[i]);
  }
  int differing = 0;
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 32; ++x) {
      // Counts differing bytes, not pixels. Mirroring x to 32 - x takes pixel x to pixel 31 - x.
      for (int k = 0; k < 4; ++k) differing += pixel(frames[0], x, y)[k] != pixel(frames[1], 31 - x, y)[k];
    }
  }
  // Rounding of the weights may move a few edge samples, nothing more.
  EXPECT_LE(differing, 8);
  // Two empty frames would match as well, so this makes sure that the sphere was drawn.
  EXPECT_GT(pixel(frames[0], 16, 16)[3], 0);
}

TEST(Rasteriser, OutOfRangeIndicesAreSkipped) {
  MeshRenderer renderer;
  begin_frame(renderer, 8, 8, canvas::identity());
  Mesh mesh = quad(1, 1, 7, 7, 0);
  mesh.normals.pop_back();  // three usable vertices: triangle (0, 2, 3) reads beyond them
  draw_flat(renderer, mesh, RED);
  EXPECT_EQ(sample_part_id(renderer, 12, 4), 1);  // inside (0, 1, 2)
  EXPECT_EQ(sample_part_id(renderer, 4, 12), 0);  // inside (0, 2, 3) only
}

TEST(Rasteriser, BeginFrameOfTheSameSizeClearsWithoutReallocating) {
  MeshRenderer renderer;
  begin_frame(renderer, 16, 12, canvas::identity());
  draw_flat(renderer, quad(2, 2, 10, 10, 3), RED);
  const float* depth = renderer.grid->depth;
  begin_frame(renderer, 16, 12, canvas::identity());
  // The same address means that the buffer was kept; the loop below then checks that its contents
  // were cleared.
  EXPECT_EQ(renderer.grid->depth, depth);
  EXPECT_EQ(renderer.next_part_id, 1);
  for (std::uint32_t y = 0; y < renderer.height; ++y) {
    for (std::uint32_t x = 0; x < renderer.width; ++x) {
      ASSERT_EQ(sample_part_id(renderer, x, y), 0);
      ASSERT_TRUE(std::isinf(renderer.grid->depth[y * renderer.width + x]));
    }
  }
  canvas::Pixmap frame = frame_of(16, 12);
  resolve(renderer, frame);
  for (std::uint8_t byte : frame.pixels) ASSERT_EQ(byte, 0);
}

TEST(Resolve, FrameOfAnotherSizeIsLeftAlone) {
  MeshRenderer renderer;
  begin_frame(renderer, 8, 8, canvas::identity());
  draw_flat(renderer, quad(0, 0, 8, 8, 0), RED);
  canvas::Pixmap frame = frame_of(8, 9);
  resolve(renderer, frame);
  for (std::uint8_t byte : frame.pixels) ASSERT_EQ(byte, 0);
}

TEST(Resolve, FullCoverageReplacesAndPartialCoverageBlendsOver) {
  MeshRenderer renderer;
  begin_frame(renderer, 4, 1, canvas::identity());
  // Pixel 0 fully covered, pixel 1 half covered (its left samples), pixel 2 untouched.
  draw_flat(renderer, quad(0, 0, 1.5f, 1, 0), 0x204080);
  canvas::Pixmap frame = frame_of(4, 1);
  // The background is opaque with a different value in each channel, so mixed-up channels would
  // show.
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    frame.pixels[i] = 10;
    frame.pixels[i + 1] = 200;
    frame.pixels[i + 2] = 30;
    frame.pixels[i + 3] = 255;
  }
  resolve(renderer, frame);
  EXPECT_EQ(std::vector<std::uint8_t>(pixel(frame, 0, 0), pixel(frame, 0, 0) + 4),
            (std::vector<std::uint8_t>{0x80, 0x40, 0x20, 255}));
  // coverage 128: own colour halved, plus the old colour times 127/255.
  EXPECT_EQ(std::vector<std::uint8_t>(pixel(frame, 1, 0), pixel(frame, 1, 0) + 4),
            (std::vector<std::uint8_t>{64 + 10 * 127 / 255, 32 + 200 * 127 / 255, 16 + 30 * 127 / 255, 255}));
  EXPECT_EQ(pixel(frame, 2, 0)[1], 200);
}

// A back plate with a nearer part standing on it; returns the back plate's pixel at (x, 8).
std::vector<std::uint8_t> contact_pixel(float plate_right, float front_left, float front_z, std::int32_t x) {
  MeshRenderer renderer;
  begin_frame(renderer, 16, 16, canvas::identity());
  draw_flat(renderer, quad(0, 0, plate_right, 16, 0), 0xC8C8C8);
  draw_flat(renderer, quad(front_left, 0, 16, 16, front_z), 0x00FF00);
  canvas::Pixmap frame = frame_of(16, 16);
  resolve(renderer, frame);
  return {pixel(frame, x, 8), pixel(frame, x, 8) + 4};
}

// The plate's colour is 200 in every channel, so a full pixel reads exactly 200 unless it was
// darkened, and a half-covered one 100.
TEST(Resolve, ContactShadingDarkensOnlyWellCoveredPixelsBesideNearerParts) {
  // Full pixel 4 with a part 6 units nearer 2 to 5 pixels to its right: darker.
  EXPECT_LT(contact_pixel(8, 7, 6, 4)[0], 200);
  // The same beside a farther part: untouched.
  EXPECT_EQ(contact_pixel(8, 7, -6, 4)[0], 200);
  // Nearer by less than the bias at that distance: untouched.
  EXPECT_EQ(contact_pixel(8, 7, 0.5f, 4)[0], 200);
  // Pixel 5 only half covered by the plate (two samples) beside the near part: no darkening,
  // so it is exactly half the plate colour.
  EXPECT_EQ(contact_pixel(5.5f, 6, 6, 5)[0], 100);
  // Beside background only.
  EXPECT_EQ(contact_pixel(8, 16, 6, 4)[0], 200);
}

TEST(Resolve, ThreeCoveredSamplesMayBeDarkened) {
  MeshRenderer renderer;
  begin_frame(renderer, 16, 16, canvas::identity());
  // The plate's edge x + y = 13.25 cuts away only the bottom-right sample of pixel (4, 8).
  Mesh plate;
  plate.positions = {{0, 0, 0}, {13.25f, 0, 0}, {0, 13.25f, 0}};
  plate.normals.assign(3, {0, 0, 1});
  plate.triangles = {{0, 1, 2}};
  draw_flat(renderer, plate, 0xC8C8C8);
  draw_flat(renderer, quad(7, 0, 16, 16, 6), 0x00FF00);
  canvas::Pixmap frame = frame_of(16, 16);
  resolve(renderer, frame);
  // The samples of pixel (4, 8) have x + y of 12.5, 13, 13 and 13.5, so only the last is beyond
  // 13.25. Three of four samples give an alpha of 191, and the colour is scaled by the same
  // coverage.
  EXPECT_EQ(pixel(frame, 4, 8)[3], 191);
  EXPECT_LT(pixel(frame, 4, 8)[0], 150);  // 3/4 of 200, then darkened
}

}  // namespace
}  // namespace zindle
