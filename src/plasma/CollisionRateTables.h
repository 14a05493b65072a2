#pragma once
// Collision, ionization and deposition rate tables shared by the particle and fluid models.

class CollisionRateTables {
public:
  // Set-up hook the driver calls; the tables are read by their own readers.
  void Setup() {}

  // Readers and per-run operations the driver calls (CollisionRateTablesSetup.cpp).
  bool analyticRatesOn = false;  // the ionization-rate file gave analytic rates
  void ReadScatteringRates();
  void ReadIonizationRates();
  void ReadDepositionRates();
  void ProcessRateCoefficients();
  void AllocateRateFields();
  void UpdateRates();
  void NodeReactionSources();
  void ReduceRateFields();
};
