#pragma once
// Makes the light ions and GenericIon of the stand-in's particle table (those it does not hold
// yet).

class G4IonConstructor {
public:
  static void ConstructParticle();
};
