/*
 * Runs zero-dimensional plasma reactor calculations through the Chemkin kinetics library.
 * PreProcess has to succeed first, as it loads the chemistry and sizes the arrays that Solve
 * passes to the library by address. Solve maps the fluid's mass fractions to gas species, adjusts
 * the inputs, calculates, and reads back rates, enthalpies, weights and the plasma state. Inputs
 * and results share the same members, so what one Solve changes is still there at the next unless
 * the caller sets it again. Finish frees the arrays and closes the library, after which PreProcess
 * must run again.
 */
#include "fluid/CKReactor.h"

#include <cmath>
#include <cstddef>
#include <ostream>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/kinetics/KineticsLibrary.h"

namespace {

constexpr double kFractionFloor = 1e-16;

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The library's error stack, one message a line.
void WriteErrorStack(std::ostream& out) {
  // The library numbers its messages from 0 and returns null past the last one, so no count is
  // needed.
  for (int n = 0;; ++n) {
    const char* message = KINGetErrorMessages(&n);
    if (message == nullptr) break;
    out << message << '\n';
  }
}

}  // namespace

// Keeps a result within a factor of four of the value before. With previous 2.0, a value of 0.3 is
// raised to 0.5, 10 is cut to 8 and 5 passes unchanged. NaN gives the previous value back.
double CKReactor::LimitedChange(double value, double previous) {
  if (std::isnan(value)) return previous;
  const double ratio = value / previous;
  if (ratio < 0.25) return 0.25 * previous;
  if (ratio > 4.0) return 4.0 * previous;
  return value;
}

// Overwrites the surface inputs in place, and Solve does not put them back. A caller that wants
// the surface at the next Solve has to set them again. The area stays small but positive instead
// of becoming zero.
void CKReactor::SurfaceOff() {
  surfaceTemperature = gasTemperature;
  powerDeposition = 0.0;
  ionEnergy = 1e-6;
  sheathLossFactor = biasPower = bohmFactor = 0.0;
  surfaceMaterial = -1;
  area = 1e-8;
}

bool CKReactor::PreProcess(std::vector<std::vector<double>>& siteFractionStore) {
  std::ostream& log = *logStream;
  // 1.
  KINPreProcess(&surfaceChemistry, &preProcessOption, gasKineticsFile.c_str(),
                surfaceKineticsFile.c_str(), thermodynamicFile.c_str(), transportFile.c_str(),
                gasOutputFile.c_str(), surfaceOutputFile.c_str(), transportOutputFile.c_str(),
                diagnosticsFile.c_str(), &chemistryIndex);
  if (chemistryIndex < 0) {
    // Nothing to size: the reasons go to the log and the set-up stops.
    WriteErrorStack(log);
    log << "Chemkin pre-processing failed" << '\n';
    // The library's first message names the file and the line it refused.
    const int first = 0;
    // The cause has to be read before the stack is erased below.
    if (const char* cause = KINGetErrorMessages(&first)) NoteRefusalCause(cause);
    KINEraseErrorMessages();
    return false;
  }
  KINSetUnitSystem(&unitSystem);
  auto& s = chemistrySizes;
  KINGetChemistrySizes(&chemistryIndex, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7]);
  gasSpeciesCount = s[1];
  materialCount = s[3];
  // 2.
  log << '\n' << logFrame << '\n' << "Initial GetChemistry Parsing:" << ' ' << chemistryIndex;
  for (const int size : s) log << ' ' << size;
  log << '\n';
  // 3.
  siteSpeciesTotal = bulkSpeciesTotal = 0;
  // Each round overwrites materialSizes, so after the loop it holds the last material alone, while
  // the two totals cover all materials. Materials with 3 and 2 site species give a site total of 5
  // and leave 2 in materialSizes[0].
  for (int m = 0; m < materialCount; ++m) {
    auto& ms = materialSizes;
    KINGetMaterialSizes(&chemistryIndex, &m, &ms[0], &ms[1], &ms[2], &ms[3]);
    siteSpeciesTotal += ms[0];
    bulkSpeciesTotal += ms[1];
  }
  // 4.
  if (surfaceChemistry == 1) siteFractionStore.resize(U(siteSpeciesTotal));
  // 5.
  log << "Initial GetMaterial Parsing:";
  for (const int size : materialSizes) log << ' ' << size;
  log << ' ' << siteSpeciesTotal << ' ' << bulkSpeciesTotal << '\n';
  // 6. The combined rate array holds every site and bulk species of all materials, which is
  // what the library writes.
  const auto gas = U(gasSpeciesCount);
  gasMassFractions.assign(gas, 0.0);
  if (surfaceChemistry == 1) {
    siteFractions.assign(U(siteSpeciesTotal), 0.0);
    depositionThickness.assign(U(bulkSpeciesTotal), 0.0);
    bulkValues.assign(U(bulkSpeciesTotal), 0.0);
    materialMatch.assign(U(siteSpeciesTotal), 0.0);
  }
  molecularWeights.assign(gas, 0.0);
  enthalpies.assign(gas, 0.0);
  gasRates.assign(gas, 0.0);
  // With 10 gas, 5 site and 2 bulk species this makes 17 entries. A smaller array would let the
  // library write past its end.
  surfaceRates.assign(gas + U(siteSpeciesTotal) + U(bulkSpeciesTotal), 0.0);
  log << gasSpeciesCount + materialSizes[0] + materialSizes[1] << ' ' << materialSizes[1] << ' '
      << materialSizes[0] << '\n';
  return true;
}

// Needs a successful PreProcess and the node's state in the members. The order matters: the
// corrections to fractions and temperatures come before the inputs are handed over, and the limits
// on the plasma state come after the results are read.
void CKReactor::Solve(const std::vector<double>& componentMassFractions) {
  std::ostream& log = *logStream;
  const auto gas = U(gasSpeciesCount);
  // 1. Species past the last component have nothing to take: they start at 0 and are floored.
  auto component = [&componentMassFractions](int i) {
    return i >= 0 && U(i) < componentMassFractions.size() ? componentMassFractions[U(i)] : 0.0;
  };
  // The component list has no entry for the electrons, so species behind them read one place
  // earlier. With electronSpecies 2, species 0, 1, 3 and 4 take components 0, 1, 2 and 3, and
  // species 2 takes electronMassFraction. With -1 the two numberings agree.
  for (int i = 0; i < gasSpeciesCount; ++i) {
    double y = 0.0;
    if (i == electronSpecies) {
      y = electronMassFraction;
    } else if (electronSpecies == -1 || i < electronSpecies) {
      y = component(i);
    } else {
      y = component(i - 1);
    }
    gasMassFractions[U(i)] = y;
  }
  // 2.
  if (2.0 * gasTemperature > electronTemperature) SurfaceOff();
  // 3.
  for (double& y : gasMassFractions) {
    // One species below the floor is enough to switch the surface off for the whole calculation.
    // The fractions are not rescaled afterwards, so their sum may exceed its earlier value by the
    // tiny amounts added.
    if (y < kFractionFloor) {
      y = kFractionFloor;
      SurfaceOff();
    }
  }
  // 4.
  if (electronTemperature < gasTemperature) electronTemperature = gasTemperature;
  // Comes after the electron temperature has been raised to the gas temperature, so the ions are
  // capped at the corrected value. Gas at 500, electrons at 400 and ions at 600 end with both
  // electrons and ions at 500.
  if (ionTemperature > electronTemperature) ionTemperature = electronTemperature;
  // 5.
  if (verbose) {
    for (std::size_t i = 0; i < gas; ++i)
      log << "Yinit values " << gasMassFractions[i] << ' ' << i << '\n';
    log << "Area and Volume " << area << ' ' << volume << '\n';
  }
  // 6.
  if (firstCall == 1) {
    if (verbose) log << "Reactor First Call" << '\n';
    // The library's setup and work arrays are made once and serve later calls. Finish sets the
    // flag back to 1 so that a newly loaded chemistry gets its own.
    firstCall = 0;
    auto& o = setupOptions;
    KINAll0D_Setup(&chemistryIndex, &o[0], &o[1], &o[2], &o[3], &o[4], nullptr, &o[5]);
    KINAll0D_SetupWorkArrays(&workArrayIndex, &chemistryIndex);
  }
  // 7.
  if (verbose) {
    log << "Initial electronT (K) = " << electronTemperature << '\n'
        << "IonT = " << ionTemperature << '\n'
        << '\n'
        << logFrame << '\n'
        << '\n'
        << "Initial Temp = " << gasTemperature << '\n'
        << "Pres = " << pressure << '\n';
  }
  // 8.
  const bool surface = SurfaceActive();
  KINAll0D_SetupBatchInputs(&chemistryIndex, &reactorTime, &gasTemperature, &pressure, &volume,
                            &qlos, &area, gasMassFractions.data(), siteFractions.data(),
                            bulkValues.data());
  if (surface) KINAll0D_SetHeatTransfer(&heatTransferCoefficient, &ambientTemperature);
  if (surface) {
    // With a surface, the four reactor-wide values are passed as -1 and the setters below give
    // them for surfaceMaterial. Without one, the other branch passes the real values in the same
    // four places.
    const double unset = -1.0;
    KINAll0D_SetupPlasma(&chemistryIndex, &electronTemperature, &ionTemperature, &powerDeposition,
                         &unset, &unset, &unset, &unset);
    KINAll0D_SetPlasmaEtching(&surfaceMaterial);
    KINAll0D_SetSurfaceTemperature(&surfaceMaterial, &surfaceTemperature);
    KINAll0D_SetIonEnergy(&surfaceMaterial, &ionEnergy);
    KINAll0D_SetSheathLossFactor(&surfaceMaterial, &sheathLossFactor);
    KINAll0D_SetBiasPower(&surfaceMaterial, &biasPower);
    KINAll0D_SetBohmFactor(&surfaceMaterial, &bohmFactor);
  } else {
    KINAll0D_SetupPlasma(&chemistryIndex, &electronTemperature, &ionTemperature, &powerDeposition,
                         &ionEnergy, &sheathLossFactor, &biasPower, &bohmFactor);
  }
  KINAll0D_SetTransientSolver(&absoluteTolerance, &relativeTolerance, &forceNonnegativeSolution);
  KINAll0D_SetSolverInitialStepTime(&initialStepTime);
  KINAll0D_SetSolverMaximumStepTime(&maximumStepTime);
  KINAll0D_SuppressOutput();
  KINAll0D_CalculateROP();
  // The calculation uses what was set above, and the KINAll0D getters below read its results, so
  // neither group can move across this call.
  KINAll0D_Calculate(&chemistryIndex);
  // 9.
  if (surface) {
    KINAll0D_GetDepositionThickness(depositionThickness.data());
    for (double& d : depositionThickness) d *= residenceRatio;
  }
  // 10.
  KINAll0D_GetSpeciesROP(gasRates.data(), surfaceRates.data());
  KINGetGasSpeciesEnthalpy(&chemistryIndex, &gasTemperature, enthalpies.data());
  KINGetGasMolecularWeights(&chemistryIndex, molecularWeights.data());
  // 11. One bad entry discredits the whole calculation.
  bool poor = false;
  for (std::size_t i = 0; i < gas; ++i) {
    if (std::isnan(molecularWeights[i]) || std::isnan(enthalpies[i]) || std::isnan(gasRates[i])) {
      poor = true;
    }
  }
  if (poor) {
    log << "poor quality solution" << '\n';
    // The weights become zero too, so code that divides by them has to test for zero first.
    for (std::size_t i = 0; i < gas; ++i) molecularWeights[i] = enthalpies[i] = gasRates[i] = 0.0;
  }
  // 12.
  if (verbose) {
    log << "Gas-Phase Species Rate-of-Production:" << '\n';
    for (std::size_t i = 0; i < gas; ++i) log << i << ", " << gasRates[i] << '\n';
  }
  // 13.
  if (surface) KINAll0D_GetSurfaceSolution(siteFractions.data());
  if (verbose && surfaceChemistry == 1 && siteSpeciesTotal > 0) {
    log << "Gas-Phase Species Site Fractions:" << '\n';
    for (std::size_t i = 0; i < siteFractions.size(); ++i) {
      log << i << ", " << siteFractions[i] << '\n';
    }
  }
  // 14.
  if (verbose) {
    log << "Initial electronT (K) = " << electronTemperature << '\n'
        << '\n'
        << logFrame << '\n'
        << '\n';
  }
  // 15.
  const double previousTemperature = electronTemperature / kelvinPerEv;  // [eV]
  double newTemperature = 0.0;
  KINAll0D_GetPlasmaSolution(&newTemperature, &electronDensity, &ionDensity);
  // The member enters Solve in kelvin and leaves it in eV, so the caller must convert it before
  // the next Solve. An entry value equal to 2 eV and a result of 10 eV give 8 eV.
  electronTemperature = LimitedChange(newTemperature, previousTemperature);
  // The library has already overwritten electronDensity, so the limit needs the separate earlier
  // density. Solve reads that value but does not update it.
  electronDensity = LimitedChange(electronDensity, previousElectronDensity);
  // There is no earlier ion density to fall back on, so NaN becomes a fixed value and other
  // results pass without a limit.
  if (std::isnan(ionDensity)) ionDensity = 1e12;
  // 16.
  if (verbose) {
    log << "Final electronT (K) = " << electronTemperature * kelvinPerEv << '\n'
        << "Final ENumberDensity = " << electronDensity << '\n'
        << "Final IonNumberDensity = " << ionDensity << '\n'
        << '\n'
        << logFrame << '\n'
        << '\n';
  }
}

void CKReactor::ReleaseWorkArrays() {
  for (auto* v : {&gasMassFractions, &siteFractions, &depositionThickness, &bulkValues,
                  &materialMatch, &molecularWeights, &enthalpies, &gasRates, &surfaceRates}) {
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<double>().swap(*v);
  }
}

void CKReactor::Finish(bool printErrors, std::ostream& console) {
  *logStream << "Leaving CKReactor" << '\n';
  ReleaseWorkArrays();
  KINFinish();
  // The library no longer knows the chemistry.
  chemistryIndex = -1;
  gasSpeciesCount = materialCount = siteSpeciesTotal = bulkSpeciesTotal = 0;
  firstCall = 1;
  // Without printing, the method ends here and leaves the library's error stack unerased.
  if (!printErrors) return;
  console << "Print error stack in CHEMKIN-CFD:" << '\n';
  const int first = 0;
  if (KINGetErrorMessages(&first) == nullptr) {
    console << "No Errors Encountered" << '\n';
  } else {
    WriteErrorStack(console);
  }
  KINEraseErrorMessages();
}
