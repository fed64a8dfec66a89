// The aim ray's own tree of bodies, on its own: entries are boxes, and the walk's leaf callback
// intersects an entry's box exactly (as the world's shape test would). Against a brute-force
// pass over the live boxes, through insertions, moves, layer changes and removals and the
// rebuilds they bring, and with the layer filter applied before any callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/physics/RayTree.h"

namespace {

using physics::DRay;
using physics::DVec3;
using physics::RayBounds;
using physics::RayTree;

struct Box {
  RayBounds bounds;
  uint32_t layers = 0;
  RayTree::Handle handle = RayTree::kNone;
  bool live = false;
};

// Exact entry of the ray into a box within [0, maxT]; a ray starting inside enters at 0.
bool Enter(const RayBounds& b, const DRay& r, double maxT, double& t) {
  double lo = 0, hi = maxT;
  for (int i = 0; i < 3; ++i) {
    double d = r.direction[i], o = r.origin[i];
    if (d == 0) {
      if (o < b.lo[i] || o > b.hi[i]) return false;
      continue;
    }
    double t1 = (b.lo[i] - o) / d, t2 = (b.hi[i] - o) / d;
    if (t1 > t2) std::swap(t1, t2);
    lo = std::max(lo, t1);
    hi = std::min(hi, t2);
  }
  if (lo > hi) return false;
  t = lo;
  return true;
}

// The nearest box the tree's walk finds: its index, or -1. Fails the test if the walk offers a
// box whose layers miss the mask, or one that is no longer in the tree.
int Nearest(RayTree& tree, std::vector<Box>& boxes, const DRay& r, double maxT, uint32_t mask,
            double* distance = nullptr) {
  int best = -1;
  double bestT = 0;
  tree.Walk(r, maxT, mask, [&](void* payload, double reach) {
    Box& box = *static_cast<Box*>(payload);
    EXPECT_TRUE(box.live);
    EXPECT_NE(box.layers & mask, 0u);
    double t;
    if (!Enter(box.bounds, r, reach, t) || t >= reach) return reach;
    best = static_cast<int>(&box - boxes.data());
    bestT = t;
    return t;
  });
  if (distance) *distance = bestT;
  return best;
}

RayBounds Cube(double x, double y, double z, double half) {
  auto f = [](double v) { return static_cast<float>(v); };
  return {{f(x - half), f(y - half), f(z - half)}, {f(x + half), f(y + half), f(z + half)}};
}

TEST(RayTreeTest, NearestEntryThroughFilterAndChanges) {
  // Five unit cubes along +x at 2, 4, 6, 8, 10, on layers 0, 3, 0, 5, 0.
  std::vector<Box> boxes(5);
  RayTree tree;
  const uint32_t layer[] = {1u << 0, 1u << 3, 1u << 0, 1u << 5, 1u << 0};
  for (int i = 0; i < 5; ++i) {
    boxes[i] = {Cube(2.0 + 2 * i, 0, 0, 0.5), layer[i], RayTree::kNone, true};
    boxes[i].handle = tree.Insert(&boxes[i], boxes[i].bounds, boxes[i].layers);
  }
  const DRay ray{{0, 0, 0}, {1, 0, 0}};
  struct Case {
    const char* label;
    void (*change)(RayTree&, std::vector<Box>&);
    double maxT;
    uint32_t mask;
    int expected;
    double distance;
  };
  const Case cases[] = {
      {"every layer", nullptr, 100, ~0u, 0, 1.5},
      {"layer 3 only", nullptr, 100, 1u << 3, 1, 3.5},
      {"layer 5 only", nullptr, 100, 1u << 5, 3, 7.5},
      {"no layer", nullptr, 100, 0, -1, 0},
      {"too short", nullptr, 1.4, ~0u, -1, 0},
      {"removed nearest",
       [](RayTree& t, std::vector<Box>& b) {
         t.Remove(b[0].handle);
         b[0].live = false;
       },
       100, ~0u, 1, 3.5},
      {"next one's layers cleared",
       [](RayTree& t, std::vector<Box>& b) {
         t.SetLayers(b[1].handle, 0);
         b[1].layers = 0;
       },
       100, ~0u, 2, 5.5},
      {"next one moved off the line",
       [](RayTree& t, std::vector<Box>& b) {
         b[2].bounds = Cube(6, 3, 0, 0.5);
         t.Move(b[2].handle, b[2].bounds);
       },
       100, ~0u, 3, 7.5},
      {"moved back nearer than all",
       [](RayTree& t, std::vector<Box>& b) {
         b[2].bounds = Cube(1, 0, 0, 0.25);
         t.Move(b[2].handle, b[2].bounds);
       },
       100, ~0u, 2, 0.75},
      {"layers given back",
       [](RayTree& t, std::vector<Box>& b) {
         t.SetLayers(b[1].handle, 1u << 3);
         b[1].layers = 1u << 3;
       },
       100, 1u << 3, 1, 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.change) c.change(tree, boxes);
    double t = 0;
    EXPECT_EQ(Nearest(tree, boxes, ray, c.maxT, c.mask, &t), c.expected);
    if (c.expected >= 0) {
      EXPECT_NEAR(t, c.distance, 1e-6);
    }
  }
  EXPECT_EQ(tree.Size(), 4u);
}

// 3,000 boxes and 30,000 rays; between rays, boxes are inserted, moved, re-layered and removed
// at random (handles are reused), so the tree is walked loose, rebuilt, and walked again.
TEST(RayTreeTest, AgreesWithBruteForceThroughRandomChanges) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-10, 10), half(0.02, 0.6), unit(0, 1);
  std::uniform_int_distribution<int> layerOf(0, 7);
  const int kBoxes = 3000;
  std::vector<Box> boxes(kBoxes);
  RayTree tree;
  auto place = [&](Box& b) {
    b.bounds = Cube(pos(rng), pos(rng) * 0.3, pos(rng), half(rng));
    b.layers = 1u << layerOf(rng);
  };
  for (Box& b : boxes) {
    place(b);
    b.handle = tree.Insert(&b, b.bounds, b.layers);
    b.live = true;
  }
  int mismatches = 0, hits = 0;
  const int kRays = 30000;
  for (int i = 0; i < kRays; ++i) {
    for (int k = 0; k < 3; ++k) {  // a few changes before every ray
      Box& b = boxes[rng() % kBoxes];
      double op = unit(rng);
      if (!b.live) {
        if (op < 0.5) {
          place(b);
          b.handle = tree.Insert(&b, b.bounds, b.layers);
          b.live = true;
        }
      } else if (op < 0.05) {
        tree.Remove(b.handle);
        b.live = false;
      } else if (op < 0.10) {
        b.layers = 1u << layerOf(rng);
        tree.SetLayers(b.handle, b.layers);
      } else if (op < 0.4) {
        b.bounds = Cube(pos(rng), pos(rng) * 0.3, pos(rng), half(rng));
        tree.Move(b.handle, b.bounds);
      }
    }
    DVec3 o{pos(rng), pos(rng) * 0.3, pos(rng)};
    DVec3 d{unit(rng) - 0.5, (unit(rng) - 0.5) * 0.3, unit(rng) - 0.5};
    d = d * (1.0 / std::sqrt(physics::Dot(d, d)));
    if (i % 97 == 0) d = {0, 0, 1};  // along an axis: zero components
    const DRay ray{o, d};
    const double maxT = 1 + 15 * unit(rng);
    const uint32_t mask = i % 3 == 0 ? ~0u : static_cast<uint32_t>(rng()) & 0xffu;
    double got = 0;
    int found = Nearest(tree, boxes, ray, maxT, mask, &got);
    double want = INFINITY;
    for (const Box& b : boxes) {
      double t;
      if (b.live && (b.layers & mask) && Enter(b.bounds, ray, maxT, t)) want = std::min(want, t);
    }
    hits += want != INFINITY;
    bool same = (found >= 0) == (want != INFINITY) && (found < 0 || std::abs(got - want) < 1e-9);
    if (!same && ++mismatches <= 5)
      ADD_FAILURE() << "ray " << i << ": tree " << (found >= 0 ? got : -1) << " brute force "
                    << (want != INFINITY ? want : -1);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(hits, kRays / 5);  // a meaningful sample of hits and misses
  EXPECT_LT(hits, kRays * 4 / 5);
  EXPECT_GT(tree.Rebuilds(), 10u);  // the changes went through many rebuilds
  // A built tree prunes: far fewer node visits per ray than boxes.
  EXPECT_LT(tree.NodeVisits() / tree.Queries(), 200u);
}

}  // namespace
