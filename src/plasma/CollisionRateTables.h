#pragma once
// Collision, ionization and deposition rate tables shared by the particle and fluid models.

class CollisionRateTables {
public:
  // Set-up hook the driver calls; the tables are read by their own readers.
  void Setup() {}
};
