#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "surface/SurfaceOrientation.h"

namespace {

using Triangles = std::vector<std::array<int, 3>>;

// The octahedron of corners +-1 on the axes (volume 4/3), nodes `first` to `first` + 5, its eight
// faces turning anticlockwise seen from outside.
Triangles Octahedron(int first) {
  // Nodes: +x, -x, +y, -y, +z, -z.
  const int px = first, mx = first + 1, py = first + 2, my = first + 3, pz = first + 4,
            mz = first + 5;
  return {{px, py, pz}, {py, mx, pz}, {mx, my, pz}, {my, px, pz},
          {py, px, mz}, {mx, py, mz}, {my, mx, mz}, {px, my, mz}};
}

NodeList OctahedronNodes(double shift) {
  return {{1 + shift, 0, 0}, {-1 + shift, 0, 0}, {shift, 1, 0},
          {shift, -1, 0},    {shift, 0, 1},      {shift, 0, -1}};
}

Triangles Turned(Triangles t) {
  for (auto& c : t) std::swap(c[1], c[2]);
  return t;
}

Triangles Joined(Triangles a, const Triangles& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  std::string name;
  Triangles triangles;
  std::vector<InwardPiece> inward;
};

TEST(SurfaceOrientation, InwardClosedPieces) {
  NodeList nodes = OctahedronNodes(0.0);
  const NodeList second = OctahedronNodes(5.0);
  nodes.insert(nodes.end(), second.begin(), second.end());
  const Triangles out = Octahedron(1);
  const Triangles in = Turned(out);
  Triangles open = in;
  open.pop_back();
  Triangles mixed = out;
  std::swap(mixed[3][1], mixed[3][2]);
  const std::vector<Case> cases = {
      {"facing out", out, {}},
      {"facing in", in, {{0, 8, -4.0 / 3.0}}},
      // An open piece has no inside to face: a panel may face either way.
      {"open, facing in", open, {}},
      // The second craft, 5 m off the origin, faces in; its volume does not hang on the origin.
      {"two pieces, the second facing in",
       Joined(out, Turned(Octahedron(7))),
       {{8, 8, -4.0 / 3.0}}},
      {"two pieces, both facing in",
       Joined(in, Turned(Octahedron(7))),
       {{0, 8, -4.0 / 3.0}, {8, 8, -4.0 / 3.0}}},
      // One element turned against its neighbours: the piece has no one side to judge.
      {"one element turned", mixed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inward = InwardClosedPieces(nodes, c.triangles);
    ASSERT_EQ(inward.size(), c.inward.size());
    for (std::size_t k = 0; k < inward.size(); ++k) {
      EXPECT_EQ(inward[k].firstElement, c.inward[k].firstElement);
      EXPECT_EQ(inward[k].elementCount, c.inward[k].elementCount);
      EXPECT_NEAR(inward[k].enclosedVolume, c.inward[k].enclosedVolume, 1e-12);
    }
  }
}

}  // namespace
