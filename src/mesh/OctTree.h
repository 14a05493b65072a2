#pragma once
// The element search tree: a spatial subdivision of a box around the volume mesh whose nodes list
// the elements that have at least one node point inside their closed box. A lookup descends to the
// smallest node that holds the point, tests the elements listed there against their face planes
// and climbs to the enclosing nodes while none holds it.
//
// Two node kinds share one record: OctTree (eight children, split at the centre on all three axes)
// and KdTree (two children, split at the centre along an axis that rotates x -> y -> z from level
// to level). Children take the kind of their parent. The run's root is the OctTree of the global
// object; KdTree is complete but no setting makes a KdTree root.
//
// Every node of one tree shares the tree-wide state (boxes, depth limit, point records, element
// corners and face planes), owned by the root. Each process builds its own complete tree.
//
// A lookup never climbs, though: the build also gives every place a descent can stop at (a leaf,
// or an empty child slot of an inner node) the list of the elements the climb from there could
// find, those whose region meets its box, in the order the climb would test them (the deepest
// enclosing node that lists an element first, then the element index). The first element of that
// list that holds the point is the climb's answer, and a point in no element costs one short list
// rather than a scan of every element on the way to the root.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mesh/PointLocationGeometry.h"

// x low, x high, y low, y high, z low, z high.
using TreeBox = std::array<double, 6>;

// One element node point inside the tree box.
struct PointRecord {
  int element;
  double x, y, z;
};

// Corner points of every element in node order: those of element e are
// points[start[e]] .. points[start[e + 1] - 1].
struct ElementCorners {
  std::vector<int> start{0};
  std::vector<Point3> points;

  int ElementCount() const { return static_cast<int>(start.size()) - 1; }
  void Clear();
  void Release();  // Clear and give the memory back
  void AppendElement(std::span<const Point3> corners);
};

struct SearchTreeState {
  TreeBox treeBox{};         // the root's box
  TreeBox lookupBox{};       // find_element answers -1 outside it (closed)
  unsigned minimumSize = 1;  // a node is split only when it lists more elements than this
  unsigned MAX_DEPTH = 6;    // a node is split only when its depth is below this
  std::vector<PointRecord> pointRecords;  // filled by fill_main_branch, read by subdivide
  ElementCorners elementCorners;          // filled before a build, released after it
  FacePlanes facePlanes;                  // kept for every later lookup
  int oct_make = 0;                       // OctTree nodes made
  int oct_delete = 0;                     // nodes cleared by delete_branch
  int kd_make = 0;                        // KdTree nodes made (counted, never printed)
  int kd_delete = 0;                      // KdTree nodes destroyed (counted, never printed)
  // The candidate lists of the stopping places of a descent: those of place t are
  // lookupElements[lookupStart[t]] .. lookupElements[lookupStart[t + 1] - 1]. Built by subdivide,
  // emptied by delete_branch.
  std::vector<int> lookupStart{0};
  std::vector<int> lookupElements;
};

// The depth (root 1) from which splitting a node cannot separate elements any more: its boxes are
// no larger than the smallest element (the smallest of the elements' largest extents) along any
// axis, so deeper nodes only part the coincident corner points of neighbouring elements. At least
// 2; 2 also when there are no elements of positive size.
unsigned DeepestUsefulDepth(const TreeBox& box, const ElementCorners& corners);

class BaseTree {
public:
  virtual ~BaseTree();
  BaseTree(const BaseTree&) = delete;
  BaseTree& operator=(const BaseTree&) = delete;

  // Slot 1: the box of child i (1-based).
  virtual TreeBox ChildBox(int i) const = 0;
  // Slot 2: the child (1-based) whose box holds the point.
  virtual int ChildHolding(double x, double y, double z) const = 0;
  // Slot 3: types this node: kind flags, child count and that many child slots (shrinking destroys
  // the children in the removed slots).
  virtual void set_tree_type() = 0;

  // Build operations, on the root, in this order: delete_branch, set_tree_type, fill_main_branch,
  // subdivide.
  void delete_branch();
  void fill_main_branch();
  void subdivide();

  // The 0-based index of the element that strictly contains the point, or -1 (also for a point
  // outside the closed lookup box). Call on the root.
  int find_element(double x, double y, double z) const;
  // Whether element e strictly contains the point; independent of the tree.
  bool point_in_element(double x, double y, double z, int e) const;
  // Appends to `out` (unsorted, with repeats) every element whose region may meet the closed
  // segment P->Q: the candidate lists of the stopping places whose boxes the segment meets. A
  // segment that reaches a part of the lookup box beyond the root's box, or a tree without lists,
  // gets every element the root lists, as a lookup there would climb to them. Call on the root.
  void ElementsNearSegment(const Point3& P, const Point3& Q, std::vector<int>& out) const;

  // The node a lookup of the point stops at before it scans and climbs.
  const BaseTree& descend_to_leaf(double x, double y, double z) const;

  SearchTreeState& state() { return *state_; }
  const SearchTreeState& state() const { return *state_; }

  const std::vector<int>& elements() const { return elements_; }
  // Child i (1-based), or null when child i holds no element.
  const BaseTree* child(int i) const { return children_[i - 1].get(); }
  const BaseTree* parent() const { return parent_; }
  const TreeBox& box() const { return box_; }
  const std::array<double, 3>& centre() const { return centre_; }
  bool is_leaf() const { return leaf_; }
  bool is_root() const { return root_; }
  int child_count() const { return childCount_; }
  bool is_octree() const { return octree_; }
  bool is_kdtree() const { return kdtree_; }
  int axis() const { return axis_; }
  int depth() const { return depth_; }
  // Nodes of this branch, this one included.
  int BranchSize() const;

  // Makes this node the root of a fresh build (depth 1, root flag set).
  void MakeRoot();

protected:
  // A root, owning the tree-wide state.
  BaseTree();
  // A child of `parent` with the given box and element list.
  BaseTree(const TreeBox& box, std::vector<int> elements, BaseTree* parent);

  void SetKind(bool octree, int childCount);
  void ComputeCentre();

  // The tree-wide state: owned by the root and declared before the children so that it outlives
  // them.
  std::unique_ptr<SearchTreeState> ownedState_;
  SearchTreeState* state_;

  std::vector<int> elements_;
  std::vector<std::unique_ptr<BaseTree>> children_;
  BaseTree* parent_ = nullptr;
  TreeBox box_{};
  std::array<double, 3> centre_{};
  bool leaf_ = false;
  bool root_ = false;
  int childCount_ = 0;
  bool octree_ = false;
  bool kdtree_ = false;
  int axis_ = 0;  // KdTree split axis: 1 = x, 2 = y, 3 = z
  int depth_ = 0;

private:
  // subdivide with the point records that lie in this node's box (indices into the records); a
  // record in a child box lies in its parent's box, so the children need look at no other.
  void SubdivideRecords(const std::vector<int>& records, std::vector<int>& stamp, int& stampValue);
  int search_node(double x, double y, double z) const;
  // The candidate lists of every stopping place below this node (see the file comment).
  void BuildLookupLists();
  // The stopping place of a point of the root's box; -1 when the lists are not built.
  int LookupPlace(double x, double y, double z) const;

  int lookupPlace_ = -1;               // a leaf's stopping place
  std::vector<int> childLookupPlace_;  // an inner node's: per empty child slot, else -1
};

class OctTree : public BaseTree {
public:
  // The root: empty lists, untyped (child count 0), kind OctTree.
  OctTree();
  OctTree(const TreeBox& box, std::vector<int> elements, BaseTree* parent);

  TreeBox ChildBox(int i) const override { return divide_oct_wise(i); }
  int ChildHolding(double x, double y, double z) const override { return which_suboctant(x, y, z); }
  void set_tree_type() override;

  // The box of octant i = 1 + hx + 2 hy + 4 hz (h = 1 for the high half of an axis).
  TreeBox divide_oct_wise(int i) const;
  // The octant holding the point; a coordinate on the centre plane goes to the low half.
  int which_suboctant(double x, double y, double z) const;
};

class KdTree : public BaseTree {
public:
  // A root (axis 1); no run makes one.
  KdTree();
  KdTree(const TreeBox& box, std::vector<int> elements, BaseTree* parent);
  ~KdTree() override;

  TreeBox ChildBox(int i) const override { return divide_kdtree_wise(i); }
  int ChildHolding(double x, double y, double z) const override {
    return which_kdtree_node(x, y, z);
  }
  void set_tree_type() override;

  // Child 1 is the low half along the node's axis, child 2 the high half.
  TreeBox divide_kdtree_wise(int i) const;
  int which_kdtree_node(double x, double y, double z) const;
  // The split axis of this node: 1 for a root, else the parent's axis rotated x -> y -> z -> x.
  int rotate_axis() const;
};
