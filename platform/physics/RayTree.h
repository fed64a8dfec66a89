// A bounding-volume tree of the world's bodies for the closest-hit ray only (internal to
// platform/physics). Bullet keeps its own broadphase for the step; this tree is built top-down
// (binned surface-area heuristic) over the bodies' current bounds, in two flat arrays (nodes
// and leaf entries of 32 bytes each), and each leaf entry carries the layers its body can be
// hit on, so the layer filter needs no pointer chase.
//
// Changes are seen by the next query: an entry added or moved goes to a short "loose" list that
// every query tests one by one (a body that moves every step, such as a dynamic one, stays
// there); a removed entry is cleared in place. When the loose list or the cleared entries grow
// past a share of the tree, the next query rebuilds it first.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics/RayQuery.h"

namespace physics {

struct RayBounds {
  float lo[3];
  float hi[3];
};

class RayTree {
 public:
  using Handle = uint32_t;
  static constexpr Handle kNone = UINT32_MAX;

  // `payload` is handed back to the query's leaf callback; `layers` has bit L set when the
  // entry can be hit by a ray whose mask includes layer L (0: never).
  Handle Insert(void* payload, const RayBounds& bounds, uint32_t layers);
  void Move(Handle h, const RayBounds& bounds);
  void SetLayers(Handle h, uint32_t layers);
  void Remove(Handle h);

  size_t Size() const { return live_; }
  // Counters for the benchmarks: nodes visited and queries run since the tree was made.
  uint64_t NodeVisits() const { return visits_; }
  uint64_t Queries() const { return queries_; }
  size_t Rebuilds() const { return rebuilds_; }

  // Closest-hit walk along `ray` up to maxT, front to back: `leaf(payload, maxT)` is called for
  // every entry whose layers meet `mask` and whose bounds the ray reaches within its current
  // length, and returns the new length (a closer hit's distance, or maxT unchanged).
  template <class Leaf>
  void Walk(const DRay& ray, double maxT, uint32_t mask, Leaf&& leaf);

 private:
  struct Node {  // 32 bytes
    float lo[3];
    float hi[3];
    uint32_t first;  // a leaf's first entry in entries_, or an inner node's left child
    uint32_t count;  // entries of a leaf; 0 for an inner node (its right child is first + 1)
  };
  struct Entry {  // 32 bytes: a body in the tree
    float lo[3];
    float hi[3];
    uint32_t layers;  // 0 once removed
    Handle handle;
  };
  struct Item {
    void* payload = nullptr;
    RayBounds bounds{};
    uint32_t layers = 0;
    uint32_t slot = 0;  // index in entries_ or in loose_
    enum Where : uint8_t { kFree, kTree, kLoose } where = kFree;
  };
  struct StackEntry {
    uint32_t node;
    float entry;
  };

  void ToLoose(Handle h);
  void TakeOutOfLoose(Handle h);
  void RebuildIfDue();
  void Rebuild();
  uint32_t Build(uint32_t begin, uint32_t end);  // over order_[begin, end): a node index

  std::vector<Item> items_;
  std::vector<Handle> free_;
  std::vector<Handle> loose_;
  std::vector<Node> nodes_;
  std::vector<Entry> entries_;
  std::vector<Handle> order_;      // build scratch
  std::vector<float> centroids_;   // build scratch, 3 per handle
  std::vector<StackEntry> stack_;  // walk scratch, kept between queries
  size_t live_ = 0;
  size_t cleared_ = 0;  // removed or moved entries still in entries_
  uint64_t visits_ = 0, queries_ = 0;
  size_t rebuilds_ = 0;
};

template <class Leaf>
void RayTree::Walk(const DRay& ray, double maxT, uint32_t mask, Leaf&& leaf) {
  RebuildIfDue();
  ++queries_;
  float o[3], inv[3];
  ray_detail::SlabSetUp(ray, o, inv);
  // Distances padded a little above the double length, so that the float walk never cuts a
  // hit the exact test would accept.
  auto padded = [](double t) { return static_cast<float>(t) * (1 + 1e-6f) + 1e-5f; };
  float limit = padded(maxT);
  auto offer = [&](void* payload) {
    double shorter = leaf(payload, maxT);
    if (shorter < maxT) {
      maxT = shorter;
      limit = padded(maxT);
    }
  };
  for (Handle h : loose_) {
    const Item& item = items_[h];
    if ((item.layers & mask) == 0) continue;
    if (ray_detail::EntryInto(item.bounds.lo, item.bounds.hi, o, inv, limit) != INFINITY)
      offer(item.payload);
  }
  if (nodes_.empty()) return;
  stack_.clear();
  float e = ray_detail::EntryInto(nodes_[0].lo, nodes_[0].hi, o, inv, limit);
  if (e != INFINITY) stack_.push_back({0, e});
  while (!stack_.empty()) {
    StackEntry top = stack_.back();
    stack_.pop_back();
    if (top.entry > limit) continue;  // the ray was shortened since it was pushed
    ++visits_;
    const Node& node = nodes_[top.node];
    if (node.count > 0) {
      for (uint32_t k = node.first; k < node.first + node.count; ++k) {
        const Entry& entry = entries_[k];
        if ((entry.layers & mask) == 0) continue;
        if (ray_detail::EntryInto(entry.lo, entry.hi, o, inv, limit) != INFINITY)
          offer(items_[entry.handle].payload);
      }
      continue;
    }
    const Node& left = nodes_[node.first];
    const Node& right = nodes_[node.first + 1];
    float e0 = ray_detail::EntryInto(left.lo, left.hi, o, inv, limit);
    float e1 = ray_detail::EntryInto(right.lo, right.hi, o, inv, limit);
    // The nearer child goes on top, to be visited first.
    if (e0 <= e1) {
      if (e1 != INFINITY) stack_.push_back({node.first + 1, e1});
      if (e0 != INFINITY) stack_.push_back({node.first, e0});
    } else {
      if (e0 != INFINITY) stack_.push_back({node.first, e0});
      stack_.push_back({node.first + 1, e1});
    }
  }
}

}  // namespace physics
