#pragma once
// Makes the boson particles of the stand-in's particle table (those it does not hold yet).

class G4BosonConstructor {
public:
  static void ConstructParticle();
};
