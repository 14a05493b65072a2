// The currents of every element and their Jacobian over the unknowns (the dielectric potentials,
// then the ground), evaluated by the processes that own the elements and put together on the
// root.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "core/ProcessLayout.h"
#include "core/SurfaceTables.h"
#include "numerics/Broadcast.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfacePotentials.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

void Barrier(const ReadNew::SurfacePotentials& s) { MPI_Barrier(s.problemComm); }

// The dense E dot n matrix holds every pair with full matrices or a full field matrix.
bool DenseField() { return !sim.nearestNeighborOn || sim.fullFieldMatrix > 0.0; }

double FieldEntry(const ReadNew::SurfacePotentials& s, int i, int k) {
  if (DenseField()) {
    if (U(i) >= s.eDotNMatrix.size() || U(k) >= s.eDotNMatrix[U(i)].size()) return 0.0;
    return s.eDotNMatrix[U(i)][U(k)];
  }
  if (U(i) >= s.eDotNMatrixSparse.hashRows.size()) return 0.0;
  return s.eDotNMatrixSparse.Get(i, k);
}

// The elements of a group this process evaluates: all of them on a lone process.
std::vector<int> OwnedItems(const ReadNew::SurfacePotentials& s, const std::vector<int>& own,
                            int count) {
  if (s.partCount > 1) return own;
  std::vector<int> all(U(std::max(count, 0)));
  for (int a = 0; a < count; ++a) all[U(a)] = a;
  return all;
}

std::vector<std::vector<double>*> ResultLists(ReadNew::SurfacePotentials& s) {
  return {&s.envFlux, &s.plasmaFlux, &s.bulkFlux,  &s.photoFlux,
          &s.seyFlux, &s.peyFlux,    &s.backsFlux, &s.barrier};
}

// The root receives what the other processes computed for their elements, in one message: per
// dielectric item the entries of `dielectric` and of the result lists, per conductor item its
// field derivative F and its entries of the result lists. The root's own entries stay.
void GatherElementValues(ReadNew::SurfacePotentials& s,
                         const std::vector<std::vector<double>*>& dielectric,
                         std::vector<double>& F) {
  const std::vector<std::vector<double>*> lists = ResultLists(s);
  const std::size_t perDielectric = dielectric.size() + lists.size();
  const std::size_t perConductor = 1 + lists.size();
  const auto offset = U(s.firstItemCount);
  auto itemsOf = [](const std::vector<std::vector<int>>& byProcess,
                    int p) -> const std::vector<int>& {
    static const std::vector<int> none;
    return U(p) < byProcess.size() ? byProcess[U(p)] : none;
  };
  const int parts = std::max(s.partCount, 1);
  const int me = ParallelProblem::Me();
  std::vector<int> counts(U(parts), 0);
  std::vector<int> displacements(U(parts), 0);
  int total = 0;
  for (int p = 0; p < parts; ++p) {
    displacements[U(p)] = total;
    if (p != rootRank) {
      counts[U(p)] = static_cast<int>(itemsOf(s.processFirstItems, p).size() * perDielectric +
                                      itemsOf(s.processSecondItems, p).size() * perConductor);
    }
    total += counts[U(p)];
  }
  std::vector<double> mine;
  if (me != rootRank) {
    mine.reserve(U(counts[U(me)]));
    for (const int i : itemsOf(s.processFirstItems, me)) {
      for (const auto* v : dielectric) mine.push_back(v->at(U(i)));
      for (const auto* list : lists) mine.push_back(list->at(U(i)));
    }
    for (const int c : itemsOf(s.processSecondItems, me)) {
      mine.push_back(F.at(U(c)));
      for (const auto* list : lists) mine.push_back(list->at(U(c) + offset));
    }
  }
  const bool root = me == rootRank;
  std::vector<double> received(root ? U(total) : 0);
  MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, received.data(),
              counts.data(), displacements.data(), MPI_DOUBLE, rootRank, s.problemComm);
  if (!root) return;
  for (int p = 0; p < parts; ++p) {
    if (p == rootRank) continue;
    auto at = U(displacements[U(p)]);
    for (const int i : itemsOf(s.processFirstItems, p)) {
      for (auto* v : dielectric) v->at(U(i)) = received[at++];
      for (auto* list : lists) list->at(U(i)) = received[at++];
    }
    for (const int c : itemsOf(s.processSecondItems, p)) {
      F.at(U(c)) = received[at++];
      for (auto* list : lists) list->at(U(c) + offset) = received[at++];
    }
  }
}

// The ground potential of the element at solution position p (its ground unknown `ground`).
double GroundOf(const ReadNew::SurfacePotentials& s, int p, int ground, bool shared) {
  // A ground unknown per chassis: the unknown itself.
  if (s.GroundCount() > 1) return s.potentials.at(U(ground));
  if (!shared) return s.groundPotential;
  const int element = U(p) < s.elementOfLocalIndex.size() ? s.elementOfLocalIndex[U(p)] : p;
  const auto found = sim.surfaceTables.elementChassis.find(element);
  const int chassis = found == sim.surfaceTables.elementChassis.end() ? 1 : found->second;
  if (chassis < 1 || U(chassis - 1) >= s.chassisGroundPotentials.size()) return s.groundPotential;
  return s.chassisGroundPotentials[U(chassis - 1)];
}

double ActiveNormalField(const ReadNew::SurfacePotentials& s, int level, int p) {
  if (level < 0 || U(level) >= s.normalFieldLevels.size()) return 0.0;
  const auto& row = s.normalFieldLevels[U(level)];
  return U(p) < row.size() ? row[U(p)] : 0.0;
}

double ListValue(const std::vector<double>& v, int p) { return U(p) < v.size() ? v[U(p)] : 0.0; }

// The columns from `first` up to `last` (excluded) of row i of the sparse field matrix that hold
// an entry, ascending: the only terms a sum over those columns takes, in the order a walk over
// every column adds them. Walking every column instead would cost a hash look-up per pair of
// elements, while a row holds only its near pairs.
std::vector<int> SparseFieldColumns(const ReadNew::SurfacePotentials& s, int i, int first,
                                    int last) {
  std::vector<int> columns;
  if (U(i) >= s.eDotNMatrixSparse.hashRows.size()) return columns;
  for (const auto& entry : s.eDotNMatrixSparse.hashRows[U(i)]) {
    if (entry.first >= first && entry.first < last) columns.push_back(entry.first);
  }
  std::sort(columns.begin(), columns.end());
  return columns;
}

// The sum of the field entries of row j over the conductor columns n .. w - 1 of each ground
// (ground index groundOf[q] - n), added in column order, into `field` (one per ground).
void ConductorFields(const ReadNew::SurfacePotentials& s, int j, const std::vector<int>& groundOf,
                     std::vector<double>& field) {
  const int n = s.dielectricCount;
  const int w = n + s.conductorCount;
  std::fill(field.begin(), field.end(), 0.0);
  if (DenseField()) {
    // Straight along the row: columns beyond its end hold no entry (an added 0 changes no sum
    // that starts at 0).
    if (U(j) >= s.eDotNMatrix.size()) return;
    const std::vector<double>& row = s.eDotNMatrix[U(j)];
    const std::size_t reach = std::min(U(w), row.size());
    if (field.size() == 1) {
      double sum = 0.0;
      for (std::size_t q = U(n); q < reach; ++q) sum += row[q];
      field[0] = sum;
    } else {
      for (std::size_t q = U(n); q < reach; ++q) field[U(groundOf[q] - n)] += row[q];
    }
  } else {
    // Columns without an entry add an exact zero: leaving them out changes no sum.
    for (const int q : SparseFieldColumns(s, j, n, w)) {
      field[U(groundOf[U(q)] - n)] += s.eDotNMatrixSparse.Get(j, q);
    }
  }
}

// The extremes of the potentials, the clock and whether every field points inwards (when the
// run hands its scalars on), the vectors and the ground potential: the root's values, on every
// process of the surface communicator.
void BroadcastState(ReadNew::SurfacePotentials& s,
                    const std::vector<std::vector<double>*>& vectors) {
  EnvironmentClock& clock = *sim.environmentClock;
  const bool scalars = broadcastForTransport;
  std::size_t size = (scalars ? 4 : 0) + 1;
  for (const auto* v : vectors) size += v->size();
  const bool root = s.IsSurfaceRoot();
  std::vector<double> message;
  if (root) {
    message.reserve(size);
    if (scalars) {
      message.insert(message.end(), {s.minimumPotential, s.maximumPotential, clock.time,
                                     static_cast<double>(s.allFieldsNegative)});
    }
    for (const auto* v : vectors) message.insert(message.end(), v->begin(), v->end());
    message.push_back(s.groundPotential);
  } else {
    message.resize(size);
  }
  MPI_Bcast(message.data(), static_cast<int>(size), MPI_DOUBLE, rootRank, s.problemComm);
  if (root) return;
  auto next = message.begin();
  if (scalars) {
    s.minimumPotential = *next++;
    s.maximumPotential = *next++;
    clock.time = *next++;
    s.allFieldsNegative = static_cast<int>(*next++);
  }
  for (auto* v : vectors) {
    std::copy(next, next + static_cast<long>(v->size()), v->begin());
    next += static_cast<long>(v->size());
  }
  s.groundPotential = *next;
}

void AssembleOver(ReadNew::SurfacePotentials& s, bool shared) {
  const int n = s.dielectricCount;
  const int k = s.conductorCount;
  const int w = n + k;
  // The grounds: unknowns n to n + grounds - 1, one per chassis when each has its own.
  const int grounds = s.GroundCount();
  const int unknowns = n + grounds;
  const std::vector<int> groundOf = s.GroundIndices();
  const bool root = s.IsSurfaceRoot();
  const bool parts = s.partCount > 1;

  // 1-3: histories and fresh lists.
  s.secondPreviousCurrents = s.previousCurrents;
  s.previousCurrents = s.currents;
  s.groundBulkCurrent = 0.0;
  s.bulkGroundDerivative = 0.0;
  s.jacobianDiagonal.assign(U(unknowns), 0.0);
  s.currents.assign(U(unknowns), 0.0);
  for (auto* list : ResultLists(s)) list->assign(U(w), 0.0);

  // 4: the root's state reaches every process, in one message on the surface communicator (a
  // world larger than it would wait for processes that never come).
  s.potentials.resize(U(unknowns), 0.0);
  s.normalFieldLevels.resize(2);
  for (auto& level : s.normalFieldLevels) level.resize(U(w), 0.0);
  s.elementPotential.resize(U(w), 0.0);
  std::vector<std::vector<double>*> vectors{&s.potentials, &s.normalFieldLevels[U(s.currentLevel)],
                                            &s.normalFieldLevels[U(s.previousLevel)],
                                            &s.elementPotential};
  if (shared) {
    s.elementPotentialCopy.resize(U(w), 0.0);
    s.chassisGroundPotentials.resize(U(std::max(sim.chassisCount, 1)), 0.0);
    vectors.push_back(&s.elementPotentialCopy);
    vectors.push_back(&s.chassisGroundPotentials);
  }
  BroadcastState(s, vectors);

  // The root clears its Jacobian once the state is out, while the other processes take their
  // currents. When the processes share the column sums, each keeps its own element rows among the
  // elements (the root too): the root's element rows here hold the ground columns only.
  const bool groundColumnsOnly = root && !sim.nearestNeighborOn && s.ColumnSumsSpread();
  if (root) {
    if (sim.nearestNeighborOn) {
      s.jacobianSparse = SparseMatrix(static_cast<unsigned>(unknowns), true);
    } else {
      // Zeroed in place when the shape holds: no rows freed and taken anew every step. The
      // element block stays zero in the steps that build the ground columns only.
      const bool keepBlock =
          groundColumnsOnly && s.jacobianElementBlockClear && s.jacobian.size() == U(unknowns);
      s.jacobian.resize(U(unknowns));
      for (int i = 0; i < unknowns; ++i) {
        std::vector<double>& row = s.jacobian[U(i)];
        if (keepBlock && i < n && row.size() == U(unknowns)) {
          std::fill(row.begin() + n, row.end(), 0.0);
        } else {
          row.assign(U(unknowns), 0.0);
        }
      }
      s.jacobianElementBlockClear = groundColumnsOnly;
    }
  }

  // 5: this process's dielectric elements. The ground's current is the conductors' charge per
  // time: each element's bulk density enters its own ground by the element's area weight.
  std::vector<double> I(U(n), 0.0), dIdV(U(n), 0.0), dIdE(U(n), 0.0), b(U(n), 0.0);
  std::vector<double> groundBulk(U(grounds), 0.0);
  for (const int i : OwnedItems(s, s.ownFirstItems, n)) {
    const double groundBefore = s.groundBulkCurrent;
    s.activeLimitLength = ListValue(s.limitLength, i);
    s.activeFieldDistance = ListValue(s.fieldDistance, i);
    s.activeNormalField = ActiveNormalField(s, s.currentLevel, i);
    s.activePreviousNormalField = ActiveNormalField(s, s.previousLevel, i);
    I[U(i)] = s.DielectricElementCurrent(i, *s.dielectricMaterials.at(U(i)),
                                         s.dielectricElements.at(U(i)), dIdV[U(i)], dIdE[U(i)],
                                         GroundOf(s, i, groundOf[U(i)], shared));
    const double share = (s.groundBulkCurrent - groundBefore) * s.AreaWeight(i);
    s.groundBulkCurrent = groundBefore + share;
    groundBulk[U(groundOf[U(i)] - n)] += share;
    b[U(i)] = s.bulkGroundDerivative;
  }

  // The dielectrics' bulk current to the ground: the conductors' below do not count in it.
  const double dielectricBulk = s.groundBulkCurrent;

  // 6: this process's conductor elements, at their grounds, summed per ground.
  std::vector<std::vector<ReadNew::SurfacePotentials::ConductorInput>> conductors(U(grounds));
  for (const int c : OwnedItems(s, s.ownSecondItems, k)) {
    const int p = n + c;
    ReadNew::SurfacePotentials::ConductorInput input;
    input.conductorIndex = c;
    input.ground = GroundOf(s, p, groundOf[U(p)], shared);
    input.limitLength = ListValue(s.limitLength, p);
    input.fieldDistance = ListValue(s.fieldDistance, p);
    input.normalField = ActiveNormalField(s, s.currentLevel, p);
    input.previousNormalField = ActiveNormalField(s, s.previousLevel, p);
    input.material = s.conductorMaterials.at(U(c)).get();
    input.element = &s.conductorElements.at(U(c));
    conductors[U(groundOf[U(p)] - n)].push_back(input);
  }
  std::vector<double> F(U(k), 0.0);
  std::vector<double> S(U(grounds), 0.0);
  std::vector<double> Ic(U(grounds), 0.0);
  for (int m = 0; m < grounds; ++m) {
    Ic[U(m)] = s.ConductorElementCurrents(conductors[U(m)], S[U(m)], F);
  }

  // 7: the values of this process's elements to the root in one message, the sums over the
  // processes in one reduction.
  if (parts) {
    GatherElementValues(s, {&I, &dIdV, &dIdE, &b}, F);
    std::vector<double> sums{dielectricBulk};
    if (grounds > 1) sums.insert(sums.end(), groundBulk.begin(), groundBulk.end());
    sums.insert(sums.end(), S.begin(), S.end());
    sums.insert(sums.end(), Ic.begin(), Ic.end());
    MPI_Allreduce(MPI_IN_PLACE, sums.data(), static_cast<int>(sums.size()), MPI_DOUBLE, MPI_SUM,
                  s.problemComm);
    auto next = sums.begin();
    s.groundBulkCurrent = *next++;
    if (grounds > 1) {
      std::copy(next, next + grounds, groundBulk.begin());
      next += grounds;
    }
    std::copy(next, next + grounds, S.begin());
    std::copy(next + grounds, next + 2 * grounds, Ic.begin());
    if (!root) {
      for (auto* list : ResultLists(s)) std::fill(list->begin(), list->end(), 0.0);
    }
  } else {
    s.groundBulkCurrent = dielectricBulk;
  }
  if (grounds == 1) groundBulk[0] = s.groundBulkCurrent;
  // The update's products are each process's from its own rows.
  if (s.spreadProducts) s.BuildOwnJacobianRows(dIdE);
  if (!root) {
    s.activeLimitLength = s.sphereRadius;
    return;
  }

  // 8: the dielectric block of the Jacobian, its diagonal apart (the field derivative times the
  // element's own field entry). When the processes take the update's products and column sums,
  // each from its own rows and columns, the root's element rows keep the field matrix out.
  s.elementFieldSlopes = dIdE;
  for (int i = 0; i < n; ++i) s.currents[U(i)] = I[U(i)];
  for (int i = 0; i < n; ++i) {
    // The bulk current (Vg - V_i) sigma / d enters element i and leaves its ground: its
    // derivatives are b_i in V_i and -b_i in Vg for the element, the opposite for the ground.
    const double w = s.AreaWeight(i);
    const int g = groundOf[U(i)];
    s.AddToJacobian(i, g, -b[U(i)]);
    s.AddToJacobian(g, i, -b[U(i)] * w);
    s.jacobianDiagonal[U(i)] = dIdV[U(i)] + b[U(i)];
    s.jacobianDiagonal[U(g)] += b[U(i)] * w;
  }
  // With the field solver writing the fields, only an element's own field is linearised here.
  // The shared matrix is linearised in full either way.
  const bool ownFieldOnly = sim.femFieldCoupling && !sim.nearestNeighborOn && !shared;
  std::vector<double> conductorField(U(grounds), 0.0);
  if (groundColumnsOnly) {
    // The root's own field entry and conductors' field sum of every element row (one ground),
    // kept while the matrices stand: without the rows among the elements the step would
    // otherwise read a few scattered entries of every row of the field matrix.
    ReadNew::SurfacePotentials::OwnRows& kept = s.ownRows;
    if (kept.fieldDiagonal.size() != U(n) || kept.groundFields.size() != U(n)) {
      kept.fieldDiagonal.assign(U(n), 0.0);
      kept.groundFields.assign(U(n), 0.0);
      for (int j = 0; j < n; ++j) {
        const std::vector<double>* field =
            U(j) < s.eDotNMatrix.size() ? &s.eDotNMatrix[U(j)] : nullptr;
        if (field != nullptr && U(j) < field->size()) kept.fieldDiagonal[U(j)] = (*field)[U(j)];
        ConductorFields(s, j, groundOf, conductorField);
        kept.groundFields[U(j)] = conductorField[0];
      }
    }
    // What the rows below add without their entries among the elements.
    for (int j = 0; j < n; ++j) {
      const double D = dIdE[U(j)];
      if (D != 0.0) s.jacobianDiagonal[U(j)] += kept.fieldDiagonal[U(j)] * D;
      s.jacobian[U(j)][U(n)] += D * kept.groundFields[U(j)];
    }
  }
  const int fieldRows = groundColumnsOnly ? 0 : n;
  for (int j = 0; j < fieldRows; ++j) {
    const double D = dIdE[U(j)];
    if (D != 0.0) {
      if (DenseField()) {
        // Row j of the field matrix into row j of the Jacobian, in one pass over both.
        const std::vector<double>* field =
            U(j) < s.eDotNMatrix.size() ? &s.eDotNMatrix[U(j)] : nullptr;
        // The Jacobian is sparse when only the field matrix is kept dense.
        std::vector<double>* row = sim.nearestNeighborOn ? nullptr : &s.jacobian.at(U(j));
        if (row != nullptr && row->size() >= U(n)) {
          // Straight passes on either side of the diagonal: the same sums, without a test per
          // entry. Columns the field row does not reach add 0 D.
          const std::size_t reach = field != nullptr ? std::min(U(n), field->size()) : 0;
          const double* e = field != nullptr ? field->data() : nullptr;
          double* out = row->data();
          s.jacobianDiagonal[U(j)] += (U(j) < reach ? e[j] : 0.0) * D;
          if (!ownFieldOnly) {
            const std::size_t before = std::min(U(j), reach);
            for (std::size_t m = 0; m < before; ++m) out[m] += e[m] * D;
            for (std::size_t m = U(j) + 1; m < reach; ++m) out[m] += e[m] * D;
            for (std::size_t m = reach; m < U(n); ++m) {
              if (m != U(j)) out[m] += 0.0 * D;
            }
          }
        } else {
          for (int m = 0; m < n; ++m) {
            const double e = field != nullptr && U(m) < field->size() ? (*field)[U(m)] : 0.0;
            if (m == j) {
              s.jacobianDiagonal[U(j)] += e * D;
            } else if (ownFieldOnly) {
              continue;
            } else if (row != nullptr) {
              row->at(U(m)) += e * D;
            } else {
              s.AddToJacobian(j, m, e * D);
            }
          }
        }
      } else if (U(j) < s.eDotNMatrixSparse.hashRows.size()) {
        for (const auto& [m, value] : s.eDotNMatrixSparse.hashRows[U(j)]) {
          if (m < 0 || m >= n) continue;
          const double e = s.eDotNMatrixSparse.Get(j, m);
          if (m == j) {
            s.jacobianDiagonal[U(j)] += e * D;
          } else {
            s.AddToJacobian(j, m, e * D);
          }
        }
      }
    }
    // The conductors of each ground move with it.
    ConductorFields(s, j, groundOf, conductorField);
    if (grounds == 1) {
      s.AddToJacobian(j, n, D * conductorField[0]);
    } else {
      for (int m = 0; m < grounds; ++m) {
        if (conductorField[U(m)] != 0.0) s.AddToJacobian(j, n + m, D * conductorField[U(m)]);
      }
    }
  }

  // 9: the conductor elements all sit at the ground: their field derivatives land in its row, by
  // their area weights. Row by row of the field matrix (a column walk would touch a new row at
  // every entry); each sum still adds its conductors in order.
  for (int c = 0; c < k; ++c) F[U(c)] *= s.AreaWeight(n + c);
  std::vector<double> groundRow(U(n * grounds), 0.0);  // ground m's at [m * n + i]
  for (int c = 0; c < k; ++c) {
    const double f = F[U(c)];
    double* row = groundRow.data() + U((groundOf[U(n + c)] - n) * n);
    const bool denseRow =
        DenseField() && U(n + c) < s.eDotNMatrix.size() && s.eDotNMatrix[U(n + c)].size() >= U(n);
    if (denseRow) {
      const double* e = s.eDotNMatrix[U(n + c)].data();
      for (int i = 0; i < n; ++i) row[i] += e[i] * f;
    } else if (DenseField() || !std::isfinite(f)) {
      for (int i = 0; i < n; ++i) row[i] += FieldEntry(s, n + c, i) * f;
    } else {
      // A finite derivative times a missing entry adds an exact zero: only the near pairs count.
      for (const int i : SparseFieldColumns(s, n + c, 0, n)) {
        row[i] += s.eDotNMatrixSparse.Get(n + c, i) * f;
      }
    }
  }
  for (int m = 0; m < grounds; ++m) {
    for (int i = 0; i < n; ++i) s.AddToJacobian(n + m, i, groundRow[U(m * n + i)]);
  }
  for (int c = 0; c < k; ++c) {
    s.jacobianDiagonal[U(groundOf[U(n + c)])] += FieldEntry(s, n + c, n + c) * F[U(c)];
  }
  for (int m = 0; m < grounds; ++m) s.jacobianDiagonal[U(n + m)] += S[U(m)];

  // 10: surface conduction, a current [A] per volt spread over the element's area. Its diagonal
  // joins the other diagonal terms, which the analytic update reads apart from the matrix.
  if (sim.nearestNeighborOn) {
    // Added in place: a sum into a copy of the whole Jacobian would rebuild every row of it.
    const SparseMatrix& conduction = s.neighborConductionSparse;
    for (int i = 0; i < unknowns && U(i) < conduction.hashRows.size(); ++i) {
      const double perArea = s.ConductionPerArea(i);
      for (const auto& entry : conduction.hashRows[U(i)]) {
        const int j = entry.first;
        // Read with the conduction matrix's scales, as the entry per area stands in it.
        const double x = conduction.rowScale.at(U(i)) * (conduction.Get(i, j) * perArea) *
                         conduction.columnScale.at(U(j));
        if (j == i) {
          s.jacobianDiagonal[U(i)] += x;
        } else {
          s.AddToJacobian(i, j, x);
        }
      }
    }
  } else {
    // Only the entries the conduction matrix holds, added in place into the Jacobian's rows.
    const SparseMatrix& conduction = s.neighborConductionSparse;
    for (int i = 0; i < unknowns && U(i) < conduction.hashRows.size(); ++i) {
      std::vector<double>& row = s.jacobian.at(U(i));
      const double perArea = s.ConductionPerArea(i);
      for (const auto& entry : conduction.hashRows[U(i)]) {
        const int j = entry.first;
        if (j < 0 || j >= unknowns) throw std::out_of_range("surface conduction column");
        if (j == i) {
          s.jacobianDiagonal[U(i)] += conduction.Get(i, i) * perArea;
        } else if (!groundColumnsOnly || i >= n || j >= n) {
          row.at(U(j)) += conduction.Get(i, j) * perArea;
        }
      }
    }
  }

  // 11: the full solve takes the diagonal inside the matrix.
  if (!s.analyticFormalism) {
    for (int i = 0; i < unknowns; ++i) {
      if (sim.nearestNeighborOn) {
        s.jacobianSparse.Set(i, i, s.jacobianDiagonal[U(i)]);
      } else {
        s.jacobian[U(i)][U(i)] += s.jacobianDiagonal[U(i)];
      }
    }
  }

  // 12: the grounds' currents.
  for (int m = 0; m < grounds; ++m) s.currents[U(n + m)] = Ic[U(m)] + groundBulk[U(m)];
  s.activeLimitLength = s.sphereRadius;
}

}  // namespace

bool ReadNew::SurfacePotentials::IsSurfaceRoot() const {
  if (problemComm == MPI_COMM_NULL) return false;
  int rank = 0;
  MPI_Comm_rank(problemComm, &rank);
  return rank == rootRank;
}

double ReadNew::SurfacePotentials::JacobianAt(int i, int j) const {
  if (sim.nearestNeighborOn) {
    return U(i) < jacobianSparse.hashRows.size() ? jacobianSparse.Get(i, j) : 0.0;
  }
  if (U(i) >= jacobian.size() || U(j) >= jacobian[U(i)].size()) return 0.0;
  return jacobian[U(i)][U(j)];
}

void ReadNew::SurfacePotentials::AddToJacobian(int i, int j, double x) {
  if (sim.nearestNeighborOn) {
    jacobianSparse.Set(i, j, jacobianSparse.Get(i, j) + x);
  } else {
    jacobian.at(U(i)).at(U(j)) += x;
  }
}

void ReadNew::SurfacePotentials::AssembleFluxes() {
  Barrier(*this);
  if (femSolverSurface) {
    // The field solver computes the surface: only the extremes and the clock travel.
    BroadcastDoubleOrBarrier(minimumPotential);
    BroadcastDoubleOrBarrier(maximumPotential);
    BroadcastDoubleOrBarrier(sim.environmentClock->time);
    return;
  }
  if (sim.femFieldCoupling && IsSurfaceRoot()) {
    // The field solver has written the element potentials.
    for (int i = 0; i < dielectricCount && U(i) < elementPotential.size(); ++i) {
      potentials.at(U(i)) = elementPotential[U(i)];
      if (elementTable != nullptr && U(i) < elementTable->size()) {
        (*elementTable)[U(i)].elementPotential = elementPotential[U(i)];
      }
    }
  }
  AssembleOver(*this, false);
}

void ReadNew::SurfacePotentials::AssembleSharedFluxes() { AssembleOver(*this, true); }
