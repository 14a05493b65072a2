#pragma once
// Makes the baryon particles of the stand-in's particle table (those it does not hold yet).

class G4BaryonConstructor {
public:
  static void ConstructParticle();
};
