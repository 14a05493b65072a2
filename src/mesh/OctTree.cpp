/*
 * Builds a spatial tree over mesh elements and answers which element strictly holds a point, or
 * which elements may lie near a segment. A build clears the old branch, types the root, turns
 * corner points into records and splits them recursively, then flattens the result into one sorted
 * candidate list per place where a descent can stop. Lookups inside the root's box read one such
 * list; other points, or a tree without lists, descend and climb through the parents instead.
 * Nodes share one state object owned by the root and reached through a raw pointer, so the corners
 * must still be filled while the tree is built, whereas lookups need just the face planes and the
 * lists.
 */
#include "mesh/OctTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "core/Log.h"

// The leading 0 must stay: ElementCount() is start.size() - 1, so an empty start would give -1
// instead of 0.
void ElementCorners::Clear() {
  start.assign(1, 0);
  points.clear();
}

// Swapping with temporaries hands the old buffers to them to be freed; assign and clear alone
// would keep the capacity.
void ElementCorners::Release() {
  std::vector<int>{0}.swap(start);
  std::vector<Point3>{}.swap(points);
}

// Pushes the end offset of the new element, which is also the start of the next one. Appending 4
// corners and then 8 gives start = {0, 4, 12}. The span must not view points itself, because the
// insert may reallocate it.
void ElementCorners::AppendElement(std::span<const Point3> corners) {
  points.insert(points.end(), corners.begin(), corners.end());
  start.push_back(static_cast<int>(points.size()));
}

namespace {
// Both bounds are inclusive, so a point on a face shared by two child boxes lies in both and no
// corner is lost between siblings.
bool InClosedBox(const TreeBox& b, double x, double y, double z) {
  // Written so that a NaN coordinate is outside.
  return b[0] <= x && x <= b[1] && b[2] <= y && y <= b[3] && b[4] <= z && z <= b[5];
}

// Boxes that merely touch also meet, in keeping with the closed test for points.
bool BoxesMeet(const TreeBox& a, const TreeBox& b) {
  return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] &&
         b[4] <= a[5];
}

// Whether the closed segment P + t (Q - P), t in [0, 1], meets the closed box.
bool SegmentMeetsBox(const Point3& P, const Point3& Q, const TreeBox& b) {
  // [lo, hi] is the part of the segment still inside the slabs handled so far. With P at x = 0, Q
  // at x = 4 and a box from 1 to 2, the x axis narrows it to [0.25, 0.5].
  double lo = 0.0, hi = 1.0;
  for (int a = 0; a < 3; ++a) {
    const double d = Q[a] - P[a], low = b[2 * a], high = b[2 * a + 1];
    // A segment without extent along this axis cannot be divided by d; it is either within the
    // slab for its whole length or misses the box.
    if (d == 0.0) {
      if (!(low <= P[a] && P[a] <= high)) return false;
      continue;
    }
    double t0 = (low - P[a]) / d, t1 = (high - P[a]) / d;
    // When the segment runs towards lower coordinates, it reaches the high side first.
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    if (!(lo <= hi)) return false;
  }
  return true;
}

// Cross product of the two plane normals, which are entries 0 to 2 of a FacePlane; entries 3 to 5
// are a point on the plane.
Point3 CrossOf(const FacePlane& a, const FacePlane& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A box around every point the strict inside test can accept for element e: its corners, and
// for an element whose faces are not all triangles (so that a face plane runs through three of
// the face's four corners only) also the vertices of the region its face planes bound; widened
// by far more than the rounding of the test.
TreeBox RegionBox(const ElementCorners& corners, const FacePlanes& planes, int e) {
  // Starts inverted, so that the first corner added sets both bounds on each axis.
  TreeBox box{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  const auto add = [&box](const Point3& p) {
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = std::min(box[2 * a], p[a]);
      box[2 * a + 1] = std::max(box[2 * a + 1], p[a]);
    }
  };
  const int first = corners.start[e], last = corners.start[e + 1];
  for (int k = first; k < last; ++k) add(corners.points[k]);
  // Taken from the corners alone, before plane vertices are added, so the tolerances below do not
  // depend on how far those vertices reach.
  double extent = 0.0, magnitude = 0.0;
  for (int a = 0; a < 3; ++a) {
    extent = std::max(extent, box[2 * a + 1] - box[2 * a]);
    magnitude = std::max({magnitude, std::abs(box[2 * a]), std::abs(box[2 * a + 1])});
  }
  // An element with up to 4 corners is bounded by its corners alone, so the triple loop over its
  // planes is skipped.
  if (last - first > 4 && e < planes.ElementCount()) {
    const int f0 = planes.faceStart[e], f1 = planes.faceStart[e + 1];
    const auto& f = planes.faces;
    // Tries every set of three planes as a possible vertex. A box-shaped element with 6 faces has
    // 20 such triples; 12 contain a pair of opposite, parallel faces and drop out, which leaves
    // its 8 corners.
    for (int i = f0; i < f1; ++i) {
      for (int j = i + 1; j < f1; ++j) {
        for (int k = j + 1; k < f1; ++k) {
          const Point3 jk = CrossOf(f[j], f[k]), ki = CrossOf(f[k], f[i]), ij = CrossOf(f[i], f[j]);
          const double det = f[i][0] * jk[0] + f[i][1] * jk[1] + f[i][2] * jk[2];
          const auto norm = [](const FacePlane& p) {
            return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
          };
          // Dividing det by the three normal lengths makes the test independent of their scale.
          // Nearly parallel planes have no usable common point, and the negated comparison also
          // drops zero-length normals and NaN.
          if (!(std::abs(det) > 1e-12 * norm(f[i]) * norm(f[j]) * norm(f[k]))) continue;
          const auto d = [](const FacePlane& p) { return p[0] * p[3] + p[1] * p[4] + p[2] * p[5]; };
          const double di = d(f[i]), dj = d(f[j]), dk = d(f[k]);
          // Cramer's rule for the point where n . v equals di, dj and dk on the three planes.
          const Point3 v{(di * jk[0] + dj * ki[0] + dk * ij[0]) / det,
                         (di * jk[1] + dj * ki[1] + dk * ij[1]) / det,
                         (di * jk[2] + dj * ki[2] + dk * ij[2]) / det};
          bool inside = true;
          // Three planes may also cross outside the element, so the vertex counts only if no other
          // plane cuts it off. The tolerance grows with normal length and element size, so that
          // rounding does not reject a true vertex.
          for (int m = f0; m < f1 && inside; ++m) {
            inside = FacePlaneSide(f[m], v[0], v[1], v[2]) <= 1e-9 * norm(f[m]) * extent;
          }
          if (inside) add(v);
        }
      }
    }
  }
  // The second term covers rounding that comes from large coordinates rather than from element
  // size. An element of extent 1 near coordinate 1000 is widened by about 2e-9.
  const double margin = 1e-9 * extent + 1e-12 * magnitude;
  for (int a = 0; a < 3; ++a) {
    box[2 * a] -= margin;
    box[2 * a + 1] += margin;
  }
  return box;
}

// Sort key of a candidate: deeper listing nodes first, then the element index.
std::uint64_t CandidateKey(int depth, int e) {
  // The high 32 bits fall as depth rises: depth 3 gives 1021 and depth 1 gives 1023, so an
  // ascending sort puts the deeper node first. Depths beyond 1024 share the value 0.
  return (static_cast<std::uint64_t>(std::max(0, 1024 - depth)) << 32) |
         static_cast<std::uint32_t>(e);
}
}  // namespace

// Does not set the root flag or depth; MakeRoot does, and the list building and list lookup depend
// on that flag.
BaseTree::BaseTree()
    : ownedState_(std::make_unique<SearchTreeState>()), state_(ownedState_.get()) {}

// Copies the parent's state pointer and leaves ownedState_ null, which is how a child differs from
// the owner. The parent must not be null, and must outlive the child.
BaseTree::BaseTree(const TreeBox& box, std::vector<int> elements, BaseTree* parent)
    : state_(parent->state_),
      elements_(std::move(elements)),
      parent_(parent),
      box_(box),
      depth_(parent->depth_ + 1) {
  ComputeCentre();
}

// The children are released with their slots whatever models run, so no node outlives the tree.
BaseTree::~BaseTree() = default;

// Newly added slots are null, but children in slots that remain are kept, which is why a rebuild
// calls delete_branch first.
void BaseTree::SetKind(bool octree, int childCount) {
  octree_ = octree;
  kdtree_ = !octree;
  childCount_ = childCount;
  children_.resize(childCount);
}

// Must follow any change of box_, since both the child boxes and the choice of child are derived
// from the centre.
void BaseTree::ComputeCentre() {
  for (int a = 0; a < 3; ++a) centre_[a] = (box_[2 * a] + box_[2 * a + 1]) * 0.5;
}

// Depth has to start at 1 because the depth limit in SubdivideRecords counts from there.
void BaseTree::MakeRoot() {
  depth_ = 1;
  root_ = true;
  parent_ = nullptr;
}

int BaseTree::BranchSize() const {
  int size = 1;
  for (const auto& c : children_) {
    if (c) size += c->BranchSize();
  }
  return size;
}

// Clears descendants before their parent, and keeps this node itself as an empty one. A root with
// 8 leaf children adds 9 to oct_delete; the counter is raised for nodes of either kind.
void BaseTree::delete_branch() {
  for (auto& c : children_) {
    if (c) {
      c->delete_branch();
      c.reset();
    }
  }
  ++state_->oct_delete;
  elements_.clear();
  lookupPlace_ = -1;
  childLookupPlace_.clear();
  // The lists belong to the whole tree, so clearing a lower branch must leave them alone. A
  // lookupStart of size 1 is the sign that no lists exist.
  if (root_) {
    state_->lookupStart.assign(1, 0);
    std::vector<int>{}.swap(state_->lookupElements);
  }
}

// Expects treeBox and elementCorners to be filled already.
void BaseTree::fill_main_branch() {
  SearchTreeState& s = *state_;
  box_ = s.treeBox;
  s.lookupStart.assign(1, 0);
  s.lookupElements.clear();
  s.pointRecords.clear();
  const ElementCorners& corners = s.elementCorners;
  s.pointRecords.reserve(corners.points.size());
  const int elementCount = corners.ElementCount();
  elements_.clear();
  for (int e = 0; e < elementCount; ++e) {
    const std::size_t before = s.pointRecords.size();
    for (int k = corners.start[e]; k < corners.start[e + 1]; ++k) {
      const Point3& p = corners.points[k];
      // Corners outside the tree box leave no record. An element with no corner inside is
      // therefore not listed by the root, nor by any node below it.
      if (InClosedBox(s.treeBox, p[0], p[1], p[2])) s.pointRecords.push_back({e, p[0], p[1], p[2]});
    }
    // Records come in element order, so the distinct elements are those that added a record.
    if (s.pointRecords.size() > before) elements_.push_back(e);
  }
  ComputeCentre();
}

// For a box of side 16 and a smallest element of extent 1, log2 gives 4 levels and the result is
// 6, where box sides are 16 / 32 = 0.5.
unsigned DeepestUsefulDepth(const TreeBox& box, const ElementCorners& corners) {
  double smallest = std::numeric_limits<double>::infinity();
  for (int e = 0; e < corners.ElementCount(); ++e) {
    Point3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               std::numeric_limits<double>::infinity()};
    Point3 high{-low[0], -low[1], -low[2]};
    for (int k = corners.start[e]; k < corners.start[e + 1]; ++k) {
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], corners.points[k][a]);
        high[a] = std::max(high[a], corners.points[k][a]);
      }
    }
    const double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    // Skips elements collapsed to a point, and also those without corners, whose extent comes out
    // as minus infinity.
    if (extent > 0.0) smallest = std::min(smallest, extent);
  }
  const double side = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
  if (!(side > 0.0) || !std::isfinite(side) || !std::isfinite(smallest)) return 2;
  // Boxes of depth d have sides of at most side / 2^(d - 1); one level more than needed to reach
  // the smallest element, so that a box can still fall inside one.
  const double levels = std::ceil(std::log2(side / smallest));
  // An element larger than the box makes levels zero or negative, hence the lower clamp.
  return static_cast<unsigned>(std::clamp(levels + 2.0, 2.0, 64.0));
}

// The root starts with all record indices. The stamp array is indexed by element and shared by the
// whole recursion: raising stampValue empties the set at once, without clearing the array for each
// node.
void BaseTree::subdivide() {
  std::vector<int> records(state_->pointRecords.size());
  for (std::size_t r = 0; r < records.size(); ++r) records[r] = static_cast<int>(r);
  int maxElement = -1;
  for (const PointRecord& p : state_->pointRecords) maxElement = std::max(maxElement, p.element);
  std::vector<int> stamp(static_cast<std::size_t>(maxElement + 1), 0);
  int stampValue = 0;
  SubdivideRecords(records, stamp, stampValue);
  // Runs after the whole recursion, because the stopping places are known only once every leaf and
  // empty slot is settled.
  if (root_) BuildLookupLists();
}

// Visits all element and place pairs twice: once to count, so that storage is allocated in one go,
// and once to fill. Needs the corners and face planes, so it must run before the corners are
// released.
void BaseTree::BuildLookupLists() {
  SearchTreeState& s = *state_;
  const ElementCorners& corners = s.elementCorners;
  s.lookupStart.assign(1, 0);
  s.lookupElements.clear();
  if (corners.ElementCount() == 0) return;

  // Number the stopping places.
  int places = 0;
  // Numbers places depth first. A leaf takes one number and an inner node one per empty slot;
  // slots that have a child keep -1.
  const auto number = [&places](auto& self, BaseTree& node) -> void {
    node.lookupPlace_ = -1;
    node.childLookupPlace_.clear();
    if (node.leaf_) {
      node.lookupPlace_ = places++;
      return;
    }
    node.childLookupPlace_.assign(node.children_.size(), -1);
    for (std::size_t i = 0; i < node.children_.size(); ++i) {
      if (node.children_[i]) {
        self(self, *node.children_[i]);
      } else {
        node.childLookupPlace_[i] = places++;
      }
    }
  };
  number(number, *this);

  // Every listed element goes down the branches its region box meets, carrying the depth of the
  // deepest node on the way that lists it (one with a corner of it in its closed box: a node that
  // does not list it has no child that does).
  const auto visit = [&](auto&& emit) {
    for (const int e : elements_) {
      const TreeBox region = RegionBox(corners, s.facePlanes, e);
      const auto corner = [&](const TreeBox& b) {
        for (int k = corners.start[e]; k < corners.start[e + 1]; ++k) {
          const Point3& p = corners.points[k];
          if (InClosedBox(b, p[0], p[1], p[2])) return true;
        }
        return false;
      };
      const auto down = [&](auto& self, const BaseTree& node, bool listed, int depth) -> void {
        // Once a node has no corner of the element, listed stays false below it and depth keeps
        // the last listing node. The descent still goes on, as the region can cover a box that
        // holds none of the corners.
        if (listed && corner(node.box_)) {
          depth = node.depth_;
        } else {
          listed = false;
        }
        if (node.leaf_) {
          emit(node.lookupPlace_, depth, e);
          return;
        }
        for (std::size_t i = 0; i < node.children_.size(); ++i) {
          const BaseTree* child = node.children_[i].get();
          if (!BoxesMeet(child ? child->box_ : node.ChildBox(static_cast<int>(i) + 1), region)) {
            continue;
          }
          if (child) {
            self(self, *child, listed, depth);
          } else {
            emit(node.childLookupPlace_[i], depth, e);
          }
        }
      };
      down(down, *this, true, depth_);
    }
  };
  std::vector<int> counts(static_cast<std::size_t>(places) + 1, 0);
  visit([&counts](int place, int, int) { ++counts[static_cast<std::size_t>(place) + 1]; });
  // Turns counts into offsets. Three places with 2, 0 and 3 candidates give {0, 2, 0, 3}, which
  // becomes {0, 2, 2, 5}; place t then spans counts[t] to counts[t + 1].
  for (int t = 0; t < places; ++t) counts[t + 1] += counts[t];
  std::vector<std::uint64_t> keys(static_cast<std::size_t>(counts[places]));
  // Write cursors, one per place. They are a copy because counts must keep the start offsets for
  // the sort and for lookupStart.
  std::vector<int> fill(counts.begin(), counts.end() - 1);
  visit([&](int place, int depth, int e) { keys[fill[place]++] = CandidateKey(depth, e); });
  s.lookupElements.resize(keys.size());
  for (int t = 0; t < places; ++t) {
    std::sort(keys.begin() + counts[t], keys.begin() + counts[t + 1]);
    for (int k = counts[t]; k < counts[t + 1]; ++k) {
      // The low half of the key is the element index; the depth has done its work in the sort.
      s.lookupElements[k] = static_cast<int>(keys[k] & 0xffffffffu);
    }
  }
  s.lookupStart = std::move(counts);
}

// Follows the same path as descend_to_leaf, so the list it selects matches the node where a climb
// would begin. Ending at an empty slot gives that slot's own number, not one for the whole inner
// node.
int BaseTree::LookupPlace(double x, double y, double z) const {
  const BaseTree* node = this;
  while (!node->leaf_) {
    const int i = node->ChildHolding(x, y, z);
    if (i < 1 || i > static_cast<int>(node->children_.size())) return -1;
    const BaseTree* next = node->children_[i - 1].get();
    if (!next) {
      return static_cast<std::size_t>(i) <= node->childLookupPlace_.size()
                 ? node->childLookupPlace_[i - 1]
                 : -1;
    }
    node = next;
  }
  return node->lookupPlace_;
}

// Passes down record indices rather than elements, so each level tests just the corners that
// reached it. An element whose corners fall into several children is listed in all of them.
void BaseTree::SubdivideRecords(const std::vector<int>& records, std::vector<int>& stamp,
                                int& stampValue) {
  SearchTreeState& s = *state_;
  // With a MAX_DEPTH of 6 and the root at depth 1, the deepest nodes have depth 6.
  if (elements_.size() <= s.minimumSize || static_cast<unsigned>(depth_) >= s.MAX_DEPTH) {
    leaf_ = true;
    return;
  }
  std::vector<TreeBox> boxes(childCount_);
  for (int i = 1; i <= childCount_; ++i) boxes[i - 1] = ChildBox(i);

  // Per child: the records in its closed box (one pass over the records), then the distinct
  // elements they belong to, in record order and so in ascending element order.
  std::vector<std::vector<int>> childRecords(childCount_);
  std::vector<std::vector<int>> childElements(childCount_);
  // Counted first so that every list is allocated once: page faults on growing lists dominate
  // the build of large meshes otherwise.
  std::vector<std::size_t> counts(childCount_, 0);
  for (int r : records) {
    const PointRecord& p = s.pointRecords[r];
    for (int i = 0; i < childCount_; ++i) counts[i] += InClosedBox(boxes[i], p.x, p.y, p.z);
  }
  for (int i = 0; i < childCount_; ++i) childRecords[i].reserve(counts[i]);
  for (int r : records) {
    const PointRecord& p = s.pointRecords[r];
    for (int i = 0; i < childCount_; ++i) {
      if (InClosedBox(boxes[i], p.x, p.y, p.z)) childRecords[i].push_back(r);
    }
  }
  leaf_ = true;
  for (int i = 0; i < childCount_; ++i) {
    // A fresh value per child, because the same element may have to be listed again in the next
    // one.
    ++stampValue;
    for (int r : childRecords[i]) {
      const int e = s.pointRecords[r].element;
      if (stamp[e] != stampValue) {
        stamp[e] = stampValue;
        childElements[i].push_back(e);
      }
    }
    if (!childElements[i].empty()) leaf_ = false;
  }

  // Counts the union over the children, so an element listed by two of them counts once. The
  // closed child boxes together cover this box, so the total should equal this node's own list; a
  // mismatch is logged and the build goes on.
  ++stampValue;
  std::size_t received = 0;
  for (const auto& list : childElements) {
    for (int e : list) {
      if (stamp[e] != stampValue) {
        stamp[e] = stampValue;
        ++received;
      }
    }
  }
  if (received != elements_.size()) {
    *logStream << "ERROR IN MOVING OBJECT POINTERS FROM PARENT TO CHILD\n";
  }

  for (int i = 0; i < childCount_; ++i) {
    // The slot stays null, and BuildLookupLists later gives it a stopping place of its own.
    if (childElements[i].empty()) continue;
    std::unique_ptr<BaseTree> child;
    if (octree_) {
      child = std::make_unique<OctTree>(boxes[i], std::move(childElements[i]), this);
    } else if (kdtree_) {
      child = std::make_unique<KdTree>(boxes[i], std::move(childElements[i]), this);
    } else {
      *logStream << "Unable to resolve tree type\n";
      continue;
    }
    children_[i] = std::move(child);
    // Moved into a local so that the list is freed at the end of this iteration instead of being
    // held until all siblings are built.
    std::vector<int> mine = std::move(childRecords[i]);
    // This node has finished with its stamps by now, so the child can reuse the array as long as
    // stampValue keeps rising.
    children_[i]->SubdivideRecords(mine, stamp, stampValue);
  }
}

const BaseTree& BaseTree::descend_to_leaf(double x, double y, double z) const {
  const BaseTree* node = this;
  while (!node->leaf_) {
    const int i = node->ChildHolding(x, y, z);
    if (i < 1 || i > static_cast<int>(node->children_.size())) break;  // an untyped root
    const BaseTree* next = node->children_[i - 1].get();
    // Stops at the inner node, whose own list still includes elements with corners in the other
    // children.
    if (!next) break;
    node = next;
  }
  return *node;
}

// Lists are in ascending element order, so the lowest index wins if several elements accept the
// point.
int BaseTree::search_node(double x, double y, double z) const {
  for (int e : elements_) {
    if (ElementContains(state_->facePlanes, e, x, y, z)) return e;
  }
  return -1;
}

int BaseTree::find_element(double x, double y, double z) const {
  if (!InClosedBox(state_->lookupBox, x, y, z)) return -1;
  const SearchTreeState& s = *state_;
  // The lists describe stopping places reached from the root for points within its box; any other
  // case takes the climb below.
  if (root_ && s.lookupStart.size() > 1 && InClosedBox(box_, x, y, z)) {
    const int place = LookupPlace(x, y, z);
    if (place >= 0 && place + 1 < static_cast<int>(s.lookupStart.size())) {
      const int end = s.lookupStart[place + 1];
      for (int k = s.lookupStart[place]; k < end; ++k) {
        const int e = s.lookupElements[k];
        if (ElementContains(s.facePlanes, e, x, y, z)) return e;
      }
      // Final without a climb: the list already holds the candidates of all enclosing nodes up to
      // the root.
      return -1;
    }
  }
  // A point outside the tree box (narrowed by the settings) climbs as the tree was built for.
  const BaseTree* node = &descend_to_leaf(x, y, z);
  while (true) {
    const int r = node->search_node(x, y, z);
    // The root is tested last, and its result is returned even when it is -1.
    if (r >= 0 || node->root_ || !node->parent_) return r;
    node = node->parent_;
  }
}

bool BaseTree::point_in_element(double x, double y, double z, int e) const {
  return ElementContains(state_->facePlanes, e, x, y, z);
}

void BaseTree::ElementsNearSegment(const Point3& P, const Point3& Q, std::vector<int>& out) const {
  const SearchTreeState& s = *state_;
  const TreeBox& look = s.lookupBox;
  // A box is convex, so if both ends are inside, the whole segment is.
  const bool inBox = InClosedBox(box_, P[0], P[1], P[2]) && InClosedBox(box_, Q[0], Q[1], Q[2]);
  // Where the lookup box reaches beyond the root's box (a narrowed tree box), a lookup there
  // climbs to the root, which lists every element it can find.
  const bool beyond = look[0] < box_[0] || look[1] > box_[1] || look[2] < box_[2] ||
                      look[3] > box_[3] || look[4] < box_[4] || look[5] > box_[5];
  // With a root box from 0 to 1 and a lookup box from 0 to 2 in x, a segment from 0.5 to 1.5
  // leaves the area the lists cover, so the root's full list is returned.
  if (s.lookupStart.size() <= 1 || (beyond && !inBox && SegmentMeetsBox(P, Q, look))) {
    out.insert(out.end(), elements_.begin(), elements_.end());
    return;
  }
  if (!SegmentMeetsBox(P, Q, box_)) return;
  const auto place = [&](int t) {
    // Ignores -1, the mark of a node or slot without a stopping place.
    if (t < 0 || t + 1 >= static_cast<int>(s.lookupStart.size())) return;
    out.insert(out.end(), s.lookupElements.begin() + s.lookupStart[t],
               s.lookupElements.begin() + s.lookupStart[t + 1]);
  };
  const auto down = [&](auto& self, const BaseTree& node) -> void {
    if (node.leaf_) {
      place(node.lookupPlace_);
      return;
    }
    for (std::size_t i = 0; i < node.children_.size(); ++i) {
      const BaseTree* child = node.children_[i].get();
      // The closed test sends a segment that runs along a shared face into both neighbours, which
      // is one source of the repeats in out.
      if (!SegmentMeetsBox(P, Q, child ? child->box_ : node.ChildBox(static_cast<int>(i) + 1)))
        continue;
      if (child) {
        self(self, *child);
      } else if (i < node.childLookupPlace_.size()) {
        place(node.childLookupPlace_[i]);
      }
    }
  };
  down(down, *this);
}

// ---------------------------------------------------------------------------------------------
// OctTree

OctTree::OctTree() = default;

// Typed at construction, because SubdivideRecords recurses into the new node at once and needs its
// child count.
OctTree::OctTree(const TreeBox& box, std::vector<int> elements, BaseTree* parent)
    : BaseTree(box, std::move(elements), parent) {
  SetKind(true, 8);
  ++state_->oct_make;
}

void OctTree::set_tree_type() { SetKind(true, 8); }

TreeBox OctTree::divide_oct_wise(int i) const {
  if (i < 1 || i > 8) {
    *logStream << "i has wrong value in divide_oct_wise, using i = 0\n";
    i = 1;
  }
  TreeBox b = box_;
  const int h = i - 1;
  for (int a = 0; a < 3; ++a) {
    // Bit a of h selects the half on axis a. For i = 6, h = 5 is binary 101: high in x, low in y,
    // high in z.
    if ((h >> a) & 1) {
      b[2 * a] = centre_[a];
    } else {
      b[2 * a + 1] = centre_[a];
    }
  }
  return b;
}

int OctTree::which_suboctant(double x, double y, double z) const {
  const double c[3] = {x, y, z};
  int i = 1;
  for (int a = 0; a < 3; ++a) {
    const double low = box_[2 * a], high = box_[2 * a + 1];
    if (low <= c[a] && c[a] <= centre_[a]) continue;
    if (centre_[a] <= c[a] && c[a] <= high) {
      // Adds 1, 2 or 4 for the high half of x, y or z, the same numbering as divide_oct_wise; high
      // x and high z give 1 + 1 + 4 = 6.
      i += 1 << a;
      continue;
    }
    *logStream << "COULD NOT FIND PROPER MAPPING TO SUBOCTANT, RETURNING SUBOCTANT1\n"
               << x << ' ' << y << ' ' << z << '\n';
    // Reached for a point outside this box or with a NaN coordinate; the descent then goes on
    // through child 1.
    return 1;
  }
  return i;
}

// ---------------------------------------------------------------------------------------------
// KdTree

KdTree::KdTree() { axis_ = 1; }

KdTree::KdTree(const TreeBox& box, std::vector<int> elements, BaseTree* parent)
    : BaseTree(box, std::move(elements), parent) {
  SetKind(false, 2);
  ++state_->kd_make;
  // Reads the parent's axis through parent_, so it relies on the base constructor having run and
  // on the parent's axis being set.
  axis_ = rotate_axis();
}

KdTree::~KdTree() {
  // The root owns the state and is destroyed last, so a child may still count itself.
  if (!ownedState_) ++state_->kd_delete;
}

void KdTree::set_tree_type() { SetKind(false, 2); }

int KdTree::rotate_axis() const {
  if (root_) return 1;
  if (!parent_) {
    *logStream << "Rotated axis without assigning in kdTree\n";
    return 1;
  }
  const int parentAxis = parent_->axis();
  // Maps 1 to 2, 2 to 3 and 3 back to 1.
  if (parentAxis >= 1 && parentAxis <= 3) return parentAxis % 3 + 1;
  *logStream << "Problem in rotating axis in kdTree\n";
  return 1;
}

// Halves one axis and leaves the other two whole: with axis 1 and x from 0 to 4, child 1 gets 0 to
// 2 and child 2 gets 2 to 4. A bad child number or axis falls back to the low half in x.
TreeBox KdTree::divide_kdtree_wise(int i) const {
  TreeBox b = box_;
  if (i != 1 && i != 2) {
    *logStream << "wrong selection in divide_kdtree_wise, using axis=1, i=1\n";
    b[1] = centre_[0];
    return b;
  }
  if (axis_ < 1 || axis_ > 3) {
    *logStream << "axis has wrong value in divide_kdtree_wise, using axis=1, i=1\n";
    b[1] = centre_[0];
    return b;
  }
  const int a = axis_ - 1;
  if (i == 1) {
    b[2 * a + 1] = centre_[a];
  } else {
    b[2 * a] = centre_[a];
  }
  return b;
}

int KdTree::which_kdtree_node(double x, double y, double z) const {
  if (axis_ < 1 || axis_ > 3) {
    *logStream << "COULD NOT FIND PROPER MAPPING TO SUB-KDTREE\n";
    return 1;
  }
  const double c[3] = {x, y, z};
  const int a = axis_ - 1;
  // Tested first, so a coordinate exactly on the centre goes to child 1. Only the split axis is
  // checked; the other two coordinates may lie outside the box unnoticed.
  if (box_[2 * a] <= c[a] && c[a] <= centre_[a]) return 1;
  if (centre_[a] <= c[a] && c[a] <= box_[2 * a + 1]) return 2;
  *logStream << "could not find child node in which_kdtree_node\n";
  return 1;
}
