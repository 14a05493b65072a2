#pragma once
// The proton's definition: the particle table's "proton", made with the stand-in's particles if
// it is not there yet.

class G4ParticleDefinition;

class G4Proton {
public:
  static G4ParticleDefinition* Proton();
  static G4ParticleDefinition* Definition() { return Proton(); }
  static G4ParticleDefinition* ProtonDefinition() { return Proton(); }
};
