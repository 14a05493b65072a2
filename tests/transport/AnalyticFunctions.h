#pragma once
// Closed-form functions for the function-object tests, counting how they are asked, and a helper
// that returns the message of the c2_exception a call raises.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "transport/C2Function.h"

// y = value(x) with the given derivatives; records every x it is evaluated at and how often a
// derivative was asked for.
class Analytic : public c2_function {
public:
  using Fn = std::function<double(double)>;
  Analytic(Fn value, Fn d1, Fn d2) : f(std::move(value)), f1(std::move(d1)), f2(std::move(d2)) {}
  ~Analytic() override {
    if (destroyed) *destroyed = true;
  }

  double value_at(double x, double* yprime, double* yprime2) const override {
    evaluatedAt.push_back(x);
    if (yprime) {
      ++firstRequests;
      *yprime = f1(x);
    }
    if (yprime2) {
      ++secondRequests;
      *yprime2 = f2(x);
    }
    return f(x);
  }
  int EvaluationsAt(double x) const {
    int n = 0;
    for (double e : evaluatedAt) n += e == x;
    return n;
  }
  void ForgetCalls() const {
    evaluatedAt.clear();
    firstRequests = secondRequests = 0;
  }

  Fn f, f1, f2;
  mutable std::vector<double> evaluatedAt;
  mutable int firstRequests = 0, secondRequests = 0;
  bool* destroyed = nullptr;  // set to true by the destructor
};

using AnalyticPtr = c2_typed_ptr<Analytic>;

inline AnalyticPtr MakeAnalytic(Analytic::Fn f, Analytic::Fn d1, Analytic::Fn d2,
                                double lower = -std::numeric_limits<double>::max(),
                                double upper = std::numeric_limits<double>::max()) {
  AnalyticPtr p = make_c2<Analytic>(std::move(f), std::move(d1), std::move(d2));
  p->assign_domain(lower, upper);
  return p;
}

inline AnalyticPtr Sin() {
  return MakeAnalytic([](double x) { return std::sin(x); }, [](double x) { return std::cos(x); },
                      [](double x) { return -std::sin(x); });
}
inline AnalyticPtr Cos() {
  return MakeAnalytic([](double x) { return std::cos(x); }, [](double x) { return -std::sin(x); },
                      [](double x) { return -std::cos(x); });
}
// c e^(a x)
inline AnalyticPtr Exp(double a = 1, double c = 1) {
  return MakeAnalytic([=](double x) { return c * std::exp(a * x); },
                      [=](double x) { return c * a * std::exp(a * x); },
                      [=](double x) { return c * a * a * std::exp(a * x); });
}
inline AnalyticPtr Cube() {
  return MakeAnalytic([](double x) { return x * x * x; }, [](double x) { return 3 * x * x; },
                      [](double x) { return 6 * x; });
}

// The message of the c2_exception `call` raises, or "<no exception>".
template <class Call>
std::string MessageOf(Call&& call) {
  try {
    call();
  } catch (const c2_exception& e) {
    const c2_exception copy = e;  // the exception travels by copy
    return copy.what();
  }
  return "<no exception>";
}
