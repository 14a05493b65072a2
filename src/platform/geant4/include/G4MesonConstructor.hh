#pragma once
// Makes the meson particles of the stand-in's particle table (those it does not hold yet).

class G4MesonConstructor {
public:
  static void ConstructParticle();
};
