#pragma once
// Makes the short-lived particles of the stand-in's particle table (those it does not hold yet).

class G4ShortLivedConstructor {
public:
  static void ConstructParticle();
};
