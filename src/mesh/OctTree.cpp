#include "mesh/OctTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "driver/Log.h"

void ElementCorners::Clear() {
  start.assign(1, 0);
  points.clear();
}

void ElementCorners::Release() {
  std::vector<int>{0}.swap(start);
  std::vector<Point3>{}.swap(points);
}

void ElementCorners::AppendElement(std::span<const Point3> corners) {
  points.insert(points.end(), corners.begin(), corners.end());
  start.push_back(static_cast<int>(points.size()));
}

namespace {
bool InClosedBox(const TreeBox& b, double x, double y, double z) {
  // Written so that a NaN coordinate is outside.
  return b[0] <= x && x <= b[1] && b[2] <= y && y <= b[3] && b[4] <= z && z <= b[5];
}
}  // namespace

BaseTree::BaseTree()
    : ownedState_(std::make_unique<SearchTreeState>()), state_(ownedState_.get()) {}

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

void BaseTree::SetKind(bool octree, int childCount) {
  octree_ = octree;
  kdtree_ = !octree;
  childCount_ = childCount;
  children_.resize(childCount);
}

void BaseTree::ComputeCentre() {
  for (int a = 0; a < 3; ++a) centre_[a] = (box_[2 * a] + box_[2 * a + 1]) * 0.5;
}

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

void BaseTree::delete_branch() {
  for (auto& c : children_) {
    if (c) {
      c->delete_branch();
      c.reset();
    }
  }
  ++state_->oct_delete;
  elements_.clear();
}

void BaseTree::fill_main_branch() {
  SearchTreeState& s = *state_;
  box_ = s.treeBox;
  s.pointRecords.clear();
  const ElementCorners& corners = s.elementCorners;
  s.pointRecords.reserve(corners.points.size());
  const int elementCount = corners.ElementCount();
  elements_.clear();
  for (int e = 0; e < elementCount; ++e) {
    const std::size_t before = s.pointRecords.size();
    for (int k = corners.start[e]; k < corners.start[e + 1]; ++k) {
      const Point3& p = corners.points[k];
      if (InClosedBox(s.treeBox, p[0], p[1], p[2])) s.pointRecords.push_back({e, p[0], p[1], p[2]});
    }
    // Records come in element order, so the distinct elements are those that added a record.
    if (s.pointRecords.size() > before) elements_.push_back(e);
  }
  ComputeCentre();
}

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
    if (extent > 0.0) smallest = std::min(smallest, extent);
  }
  const double side = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
  if (!(side > 0.0) || !std::isfinite(side) || !std::isfinite(smallest)) return 2;
  // Boxes of depth d have sides of at most side / 2^(d - 1); one level more than needed to reach
  // the smallest element, so that a box can still fall inside one.
  const double levels = std::ceil(std::log2(side / smallest));
  return static_cast<unsigned>(std::clamp(levels + 2.0, 2.0, 64.0));
}

void BaseTree::subdivide() {
  std::vector<int> records(state_->pointRecords.size());
  for (std::size_t r = 0; r < records.size(); ++r) records[r] = static_cast<int>(r);
  int maxElement = -1;
  for (const PointRecord& p : state_->pointRecords) maxElement = std::max(maxElement, p.element);
  std::vector<int> stamp(static_cast<std::size_t>(maxElement + 1), 0);
  int stampValue = 0;
  SubdivideRecords(records, stamp, stampValue);
}

void BaseTree::SubdivideRecords(const std::vector<int>& records, std::vector<int>& stamp,
                                int& stampValue) {
  SearchTreeState& s = *state_;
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
    std::vector<int> mine = std::move(childRecords[i]);
    children_[i]->SubdivideRecords(mine, stamp, stampValue);
  }
}

const BaseTree& BaseTree::descend_to_leaf(double x, double y, double z) const {
  const BaseTree* node = this;
  while (!node->leaf_) {
    const int i = node->ChildHolding(x, y, z);
    if (i < 1 || i > static_cast<int>(node->children_.size())) break;  // an untyped root
    const BaseTree* next = node->children_[i - 1].get();
    if (!next) break;
    node = next;
  }
  return *node;
}

int BaseTree::search_node(double x, double y, double z) const {
  for (int e : elements_) {
    if (ElementContains(state_->facePlanes, e, x, y, z)) return e;
  }
  return -1;
}

int BaseTree::find_element(double x, double y, double z) const {
  if (!InClosedBox(state_->lookupBox, x, y, z)) return -1;
  const BaseTree* node = &descend_to_leaf(x, y, z);
  while (true) {
    const int r = node->search_node(x, y, z);
    if (r >= 0 || node->root_ || !node->parent_) return r;
    node = node->parent_;
  }
}

bool BaseTree::point_in_element(double x, double y, double z, int e) const {
  return ElementContains(state_->facePlanes, e, x, y, z);
}

// ---------------------------------------------------------------------------------------------
// OctTree

OctTree::OctTree() = default;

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
      i += 1 << a;
      continue;
    }
    *logStream << "COULD NOT FIND PROPER MAPPING TO SUBOCTANT, RETURNING SUBOCTANT1\n"
               << x << ' ' << y << ' ' << z << '\n';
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
  if (parentAxis >= 1 && parentAxis <= 3) return parentAxis % 3 + 1;
  *logStream << "Problem in rotating axis in kdTree\n";
  return 1;
}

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
  if (box_[2 * a] <= c[a] && c[a] <= centre_[a]) return 1;
  if (centre_[a] <= c[a] && c[a] <= box_[2 * a + 1]) return 2;
  *logStream << "could not find child node in which_kdtree_node\n";
  return 1;
}
