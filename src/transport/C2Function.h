#pragma once
// Smooth one-dimensional function objects: a value with first and second derivatives over a
// domain. The screened nuclear recoil physics builds its screening functions, cross sections and
// root-finding problems out of them.
//
// Functions are reference counted intrusively: a function lives on the heap, every `c2_ptr` that
// holds it adds one to its count, and the last handle to let go deletes it. A builder that returns
// a new function holds it while it works and gives the hold up with `hand_over`, so a failure part
// way deletes the half-built function and a success returns it with the count it had at the start.
// Never take a function that lives on the stack or inside another object into a handle.
//
// Evaluation updates caches (bracket, last interval, last piece): one function object is never
// evaluated from two threads at once.

#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The one error of the function objects; `what()` is the message.
class c2_exception : public std::exception {
public:
  explicit c2_exception(std::string message) : info(std::move(message)) {}
  const char* what() const noexcept override { return info.c_str(); }

private:
  std::string info;
};

template <class T>
class c2_typed_ptr;

// The ends of the last bracket `find_root` searched: x and the function there.
struct c2_bracket_end {
  double x = 0, y = 0, yprime = 0, yprime2 = 0;
};
struct c2_bracket_cache {
  c2_bracket_end lower, upper;
  bool filled = false;
};

class c2_function {
public:
  c2_function() = default;
  c2_function(const c2_function&) = delete;
  c2_function& operator=(const c2_function&) = delete;
  // Destroying a function that is still held is not reported.
  virtual ~c2_function() = default;

  // y at x; y' and y'' are computed and stored only where a place is given.
  virtual double value_at(double x, double* yprime, double* yprime2) const = 0;
  double operator()(double x) const { return value_at(x, nullptr, nullptr); }

  double xmin() const { return xmin_; }
  double xmax() const { return xmax_; }
  void assign_domain(double lower, double upper) {
    xmin_ = lower;
    xmax_ = upper;
  }

  // Copies `grid` (checked monotonic) into a grid the function owns; a falling grid is reversed.
  virtual void set_sampling_grid(const std::vector<double>& grid);
  // `result` = a, the grid points from the first above a to the last not above b, then b; a
  // point too close to an end is pruned (one at each end at most). Just a, b when the grid does
  // not reach into (a, b).
  virtual void grid_between(double a, double b, std::vector<double>& result) const;
  // Uses `grid` as the sampling grid without copying it; the caller keeps it alive and rising.
  virtual void borrow_sampling_grid(const std::vector<double>& grid);

  // The grid, or nullptr when the function has none.
  const std::vector<double>* sampling_grid() const { return sampling_grid_; }
  bool grid_is_borrowed() const { return sampling_grid_ && sampling_grid_ != owned_grid_.get(); }

  // true for a falling list, false for a rising one (or one of fewer than 2 values). The first
  // pair only sets the direction (1, 1, 2 counts as rising); every later value must move strictly
  // that way, else c2_exception(message).
  static bool check_monotonic(const std::vector<double>& data, const std::string& message);

  // x in [lower, upper] with y(x) = value, by quadratic steps through value and both derivatives
  // from `start`, falling back to bisection. The end values are cached for the next call with the
  // identical bracket; nothing else refreshes that cache (changing a part of a combined function
  // does not). An unbracketed target sets *error = 1 and gives 0, or raises without `error`. A NaN
  // met on the way is returned as the result. y' and y'' at the result go to the given places.
  double find_root(double lower, double upper, double start, double value, int* error = nullptr,
                   double* final_yprime = nullptr, double* final_yprime2 = nullptr) const;

  std::uint64_t ownership_count() const { return ownership_count_; }
  // Drops one hold without deleting; the new count. Raises for a function nobody holds.
  std::uint64_t release_ownership();

protected:
  // The grid the function owns (made on demand), for subclasses that build their grid in place.
  std::vector<double>& owned_grid();

private:
  template <class T>
  friend class c2_typed_ptr;

  void increment_ownership() { ++ownership_count_; }

  // Points at `owned_grid_` or at a borrowed list; nullptr for none.
  const std::vector<double>* sampling_grid_ = nullptr;
  std::unique_ptr<std::vector<double>> owned_grid_;
  double xmin_ = -std::numeric_limits<double>::max();
  double xmax_ = std::numeric_limits<double>::max();
  mutable std::optional<c2_bracket_cache> bracket_cache;
  std::uint64_t ownership_count_ = 0;
};

// A handle that holds one function of class T (or a subclass) or none. Copying adds a hold; the
// handle that drops the last hold deletes the function.
template <class T>
class c2_typed_ptr {
public:
  c2_typed_ptr() = default;
  // Takes a hold on `f` (nullptr gives an empty handle). `f` must have been made with new.
  explicit c2_typed_ptr(T* f) { set_function(f); }
  c2_typed_ptr(const c2_typed_ptr& other) { set_function(other.func); }
  c2_typed_ptr(c2_typed_ptr&& other) noexcept : func(std::exchange(other.func, nullptr)) {}
  template <std::derived_from<T> U>
  c2_typed_ptr(const c2_typed_ptr<U>& other) {  // NOLINT: implicit, like a pointer conversion
    set_function(other.get_ptr());
  }
  ~c2_typed_ptr() { set_function(nullptr); }

  c2_typed_ptr& operator=(const c2_typed_ptr& other) {
    set_function(other.func);
    return *this;
  }
  c2_typed_ptr& operator=(c2_typed_ptr&& other) noexcept {
    if (this != &other) {
      set_function(nullptr);
      func = std::exchange(other.func, nullptr);
    }
    return *this;
  }

  // Holds `f` instead of the function held before (which is deleted if this was its last hold).
  void set_function(T* f) {
    if (f) static_cast<c2_function*>(f)->increment_ownership();
    T* previous = std::exchange(func, f);
    if (previous && static_cast<c2_function*>(previous)->release_ownership() == 0) delete previous;
  }
  void reset() { set_function(nullptr); }

  // Gives the hold up without deleting: the function survives even when its count reaches 0.
  void hand_over() {
    get().release_ownership();
    func = nullptr;
  }

  T& get() const {
    if (!func) throw c2_exception("c2_ptr accessed uninitialized");
    return *func;
  }
  T& operator*() const { return get(); }
  T* operator->() const { return &get(); }
  T* get_ptr() const noexcept { return func; }
  bool valid() const noexcept { return func != nullptr; }

  double operator()(double x) const { return get().value_at(x, nullptr, nullptr); }

private:
  T* func = nullptr;
};

using c2_ptr = c2_typed_ptr<c2_function>;

// A new T held by a handle.
template <class T, class... Args>
c2_typed_ptr<T> make_c2(Args&&... args) {
  return c2_typed_ptr<T>(new T(std::forward<Args>(args)...));
}
