/*
 * Keeps an array of live items by handle, and a tree over most of them that Walk searches front to
 * back. An item is free, in the tree or on the loose list, and its slot indexes entries_ or loose_
 * accordingly, so the two must change together. Insert and Move put items on the loose list;
 * RebuildIfDue, run at the start of Walk, decides when Rebuild gathers the live items into a new
 * tree through Build. Tree entries copy bounds and layers, so edits in between must also reach or
 * clear the copy.
 */
#include "platform/physics/RayTree.h"

#include <algorithm>

namespace physics {

namespace {

constexpr uint32_t kMaxLeafEntries = 4;
constexpr int kBins = 16;

struct Box {
  // Inverted infinities make an empty box: the first Grow takes over the given bounds unchanged.
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  void Grow(const float l[3], const float h[3]) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], l[i]);
      hi[i] = std::max(hi[i], h[i]);
    }
  }
  void GrowPoint(const float p[3]) { Grow(p, p); }
  float HalfArea() const {
    // An empty box would give infinite products below, so it counts as no area.
    if (lo[0] > hi[0]) return 0;
    float x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
    return x * y + y * z + z * x;
  }
};

}  // namespace

RayTree::Handle RayTree::Insert(void* payload, const RayBounds& bounds, uint32_t layers) {
  Handle h;
  if (!free_.empty()) {
    h = free_.back();
    free_.pop_back();
  } else {
    h = static_cast<Handle>(items_.size());
    items_.emplace_back();
  }
  Item& item = items_[h];
  item.payload = payload;
  item.bounds = bounds;
  item.layers = layers;
  // Marked free so that ToLoose appends it without clearing a tree entry.
  item.where = Item::kFree;
  ToLoose(h);
  ++live_;
  return h;
}

void RayTree::ToLoose(Handle h) {
  Item& item = items_[h];
  if (item.where == Item::kTree) {
    entries_[item.slot].layers = 0;  // the walk passes over it from now on
    ++cleared_;
  }
  // An item already loose needs nothing more, since Walk reads its bounds and layers from items_.
  if (item.where != Item::kLoose) {
    item.where = Item::kLoose;
    item.slot = static_cast<uint32_t>(loose_.size());
    loose_.push_back(h);
  }
}

void RayTree::TakeOutOfLoose(Handle h) {
  Item& item = items_[h];
  // Fills the gap with the last handle, so order is not kept: taking 5 out of [5, 9, 7] leaves [7,
  // 9], and 7's slot becomes 0. When h is itself last, the copies change nothing and the pop
  // removes it.
  Handle last = loose_.back();
  loose_[item.slot] = last;
  items_[last].slot = item.slot;
  loose_.pop_back();
}

void RayTree::Move(Handle h, const RayBounds& bounds) {
  if (h >= items_.size() || items_[h].where == Item::kFree) return;
  items_[h].bounds = bounds;
  ToLoose(h);  // a tree entry's bounds are its node's: a moved one is tested on its own
}

void RayTree::SetLayers(Handle h, uint32_t layers) {
  if (h >= items_.size() || items_[h].where == Item::kFree) return;
  Item& item = items_[h];
  item.layers = layers;
  // A loose item needs no copy. Layers of 0 set here do not count as cleared: the entry still
  // belongs to the item and can be switched on again.
  if (item.where == Item::kTree) entries_[item.slot].layers = layers;
}

void RayTree::Remove(Handle h) {
  if (h >= items_.size() || items_[h].where == Item::kFree) return;
  Item& item = items_[h];
  if (item.where == Item::kTree) {
    // The entry still names this handle, which a later Insert may reuse; zero layers keep Walk
    // from offering the new payload under the old bounds.
    entries_[item.slot].layers = 0;
    ++cleared_;
  } else {
    TakeOutOfLoose(h);
  }
  // Back to kFree, so calls with this handle do nothing until Insert hands it out again.
  item = Item{};
  free_.push_back(h);
  --live_;
}

void RayTree::RebuildIfDue() {
  // The loose list is tested entry by entry and cleared entries are walked over for nothing:
  // past a share of the tree, one rebuild costs less than the queries they slow down.
  const size_t inTree = entries_.size() - cleared_;
  // With 160 entries and none cleared, more than 26 loose ones trigger a rebuild; with none loose,
  // more than 56 cleared ones do. An empty tree is first built at 17 loose items.
  if (loose_.size() > 16 + inTree / 16 || cleared_ > 16 + entries_.size() / 4) Rebuild();
}

void RayTree::Rebuild() {
  ++rebuilds_;
  order_.clear();
  for (Handle h = 0; h < items_.size(); ++h)
    if (items_[h].where != Item::kFree) order_.push_back(h);
  // Live handles are already in order_, so both lists can go; Build then marks each of them kTree
  // with its new slot.
  loose_.clear();
  nodes_.clear();
  entries_.clear();
  cleared_ = 0;
  if (order_.empty()) return;
  // Indexed by handle, not by position in order_, so Build can reorder order_ without moving
  // centroids.
  centroids_.resize(items_.size() * 3);
  for (Handle h : order_)
    for (int i = 0; i < 3; ++i)
      centroids_[h * 3 + i] = 0.5f * (items_[h].bounds.lo[i] + items_[h].bounds.hi[i]);
  // Leaves are never empty and inner nodes have two children, so n items need at most 2n - 1
  // nodes.
  nodes_.reserve(2 * order_.size());
  entries_.reserve(order_.size());
  nodes_.emplace_back();
  Build(0, static_cast<uint32_t>(order_.size()));
}

uint32_t RayTree::Build(uint32_t begin, uint32_t end) {
  // The node for [begin, end) is already in nodes_ at this index (the root, or a child
  // allocated with its sibling).
  const uint32_t index = static_cast<uint32_t>(nodes_.size() - 1);
  struct Range {
    uint32_t node, begin, end;
  };
  // A work list instead of recursion. Pending ranges do not overlap, so reordering one leaves the
  // others intact.
  std::vector<Range> todo{{index, begin, end}};
  while (!todo.empty()) {
    Range r = todo.back();
    todo.pop_back();
    Box bounds, centres;
    for (uint32_t k = r.begin; k < r.end; ++k) {
      const Item& item = items_[order_[k]];
      bounds.Grow(item.bounds.lo, item.bounds.hi);
      centres.GrowPoint(&centroids_[order_[k] * 3]);
    }
    Node& node = nodes_[r.node];
    std::copy(bounds.lo, bounds.lo + 3, node.lo);
    std::copy(bounds.hi, bounds.hi + 3, node.hi);
    const uint32_t n = r.end - r.begin;
    int axis = 0;
    for (int i = 1; i < 3; ++i)
      if (centres.hi[i] - centres.lo[i] > centres.hi[axis] - centres.lo[axis]) axis = i;
    const float extent = centres.hi[axis] - centres.lo[axis];
    uint32_t mid = r.begin;
    if (n > kMaxLeafEntries && extent > 0) {
      // Binned surface-area heuristic along the widest axis of the centroids.
      Box binBox[kBins];
      uint32_t binCount[kBins] = {};
      const float scale = kBins / extent;
      auto binOf = [&](Handle h) {
        // For centroids from 0 to 8 the scale is 2: 3 falls in bin 6, and 8 gives 16, which the
        // clamp brings back to bin 15.
        int b = static_cast<int>((centroids_[h * 3 + axis] - centres.lo[axis]) * scale);
        return std::clamp(b, 0, kBins - 1);
      };
      for (uint32_t k = r.begin; k < r.end; ++k) {
        int b = binOf(order_[k]);
        ++binCount[b];
        binBox[b].Grow(items_[order_[k]].bounds.lo, items_[order_[k]].bounds.hi);
      }
      float rightArea[kBins];
      uint32_t rightCount[kBins];
      Box acc;
      uint32_t count = 0;
      // Sweeps from the right first, so that rightArea[b] and rightCount[b] cover bins b to 15
      // when the left sweep needs them.
      for (int b = kBins - 1; b > 0; --b) {
        acc.Grow(binBox[b].lo, binBox[b].hi);
        count += binCount[b];
        rightArea[b] = acc.HalfArea();
        rightCount[b] = count;
      }
      Box left;
      uint32_t leftCount = 0;
      float bestCost = INFINITY;
      int bestSplit = -1;
      for (int b = 1; b < kBins; ++b) {
        left.Grow(binBox[b - 1].lo, binBox[b - 1].hi);
        leftCount += binCount[b - 1];
        if (leftCount == 0 || rightCount[b] == 0) continue;
        // The parent's area would divide every candidate alike, so it is left out of the
        // comparison.
        float cost = left.HalfArea() * leftCount + rightArea[b] * rightCount[b];
        if (cost < bestCost) {
          bestCost = cost;
          bestSplit = b;
        }
      }
      if (bestSplit > 0) {
        // Uses the same binOf as the counting, so both sides get the non-zero counts found above.
        auto* split = std::partition(order_.data() + r.begin, order_.data() + r.end,
                                     [&](Handle h) { return binOf(h) < bestSplit; });
        mid = static_cast<uint32_t>(split - order_.data());
      }
    }
    if (n > kMaxLeafEntries && (mid == r.begin || mid == r.end)) {
      // All centroids in one place (or one bin): split by count.
      mid = r.begin + n / 2;
      std::nth_element(
          order_.data() + r.begin, order_.data() + mid, order_.data() + r.end,
          [&](Handle a, Handle b) { return centroids_[a * 3 + axis] < centroids_[b * 3 + axis]; });
    }
    if (n <= kMaxLeafEntries) {
      // The entries are appended in one run, so first and count are enough to find them.
      node.first = static_cast<uint32_t>(entries_.size());
      node.count = n;
      for (uint32_t k = r.begin; k < r.end; ++k) {
        Handle h = order_[k];
        Item& item = items_[h];
        Entry e{};
        std::copy(item.bounds.lo, item.bounds.lo + 3, e.lo);
        std::copy(item.bounds.hi, item.bounds.hi + 3, e.hi);
        e.layers = item.layers;
        e.handle = h;
        item.where = Item::kTree;
        item.slot = static_cast<uint32_t>(entries_.size());
        entries_.push_back(e);
      }
      continue;
    }
    const uint32_t children = static_cast<uint32_t>(nodes_.size());
    nodes_[r.node].first = children;  // `node` may dangle after the growth below
    nodes_[r.node].count = 0;
    nodes_.emplace_back();
    nodes_.emplace_back();
    // The right half is pushed first so the left one is built next: children lie close to
    // their parent in memory.
    todo.push_back({children + 1, mid, r.end});
    todo.push_back({children, r.begin, mid});
  }
  return index;
}

}  // namespace physics
