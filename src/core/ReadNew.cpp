#include "core/ReadNew.h"

ReadNew sim;

ReadNew::ReadNew() : rng(std::mt19937_64::default_seed) {
  if (modelMaker) modelMaker(*this);
}

ReadNew::~ReadNew() = default;
