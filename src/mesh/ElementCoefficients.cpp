#include "mesh/ElementCoefficients.h"

#include <stdexcept>
#include <utility>

void ElementCoefficients::Clear() {
  tetrahedra_ = nullptr;
  pairElement_ = {};
  pairVertex_ = {};
  for (auto& list : stored_) list = {};
}

void ElementCoefficients::UseTetrahedra(const TetrahedronFamily* family,
                                        std::vector<std::int32_t> pairElement,
                                        std::vector<std::uint8_t> pairVertex) {
  if (family == nullptr || pairElement.size() != pairVertex.size()) {
    throw std::invalid_argument("ElementCoefficients: a family and one vertex per pair expected");
  }
  Clear();
  tetrahedra_ = family;
  pairElement_ = std::move(pairElement);
  pairVertex_ = std::move(pairVertex);
}

void ElementCoefficients::Reserve(std::size_t count) {
  for (auto& list : stored_) list.reserve(count);
}

void ElementCoefficients::Append(const std::array<double, quantityCount>& values) {
  if (tetrahedra_) throw std::logic_error("ElementCoefficients: Append to computed lists");
  for (std::size_t q = 0; q < stored_.size(); ++q) stored_[q].push_back(values[q]);
}

std::vector<double> ElementCoefficients::List(Quantity q) const {
  std::vector<double> list(size());
  for (std::size_t k = 0; k < list.size(); ++k) list[k] = Get(q, k);
  return list;
}
