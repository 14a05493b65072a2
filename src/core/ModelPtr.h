#pragma once
// The owning pointer of a model object that the global object holds without knowing the model's
// type: core sits below every model. The deleter is taken where the object is made (above core,
// where the type is complete), so `sim.fem = std::make_unique<femCharge>()` works as with a plain
// std::unique_ptr, and core never names a model's destructor.

#include <memory>

struct ModelDelete {
  void (*destroy)(void*) = nullptr;

  ModelDelete() = default;
  template <class T>
  ModelDelete(std::default_delete<T>)  // NOLINT: converts like std::default_delete does
      : destroy([](void* p) { delete static_cast<T*>(p); }) {}

  template <class T>
  void operator()(T* p) const {
    if (destroy) destroy(p);
  }
};

template <class T>
using ModelPtr = std::unique_ptr<T, ModelDelete>;
