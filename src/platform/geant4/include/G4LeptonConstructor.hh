#pragma once
// Makes the lepton particles of the stand-in's particle table (those it does not hold yet).

class G4LeptonConstructor {
public:
  static void ConstructParticle();
};
