#pragma once
// The particle of the table, made with its kind's particles when missing.

class G4ParticleDefinition;

class G4OpticalPhoton {
public:
  static G4ParticleDefinition* Definition();
};
