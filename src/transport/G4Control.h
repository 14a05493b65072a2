#pragma once
// Radiation-transport run control (reached as ReadNew::G4Control).

class G4Control {
public:
  // State and operations the driver reaches (G4ControlSetup.cpp).
  int nodeCount = 0;
  bool surfaceFlag = false;
  void Reset();
  void Initialize();
  void SetBackgroundField();
  void ReadNextRunBlock();
  void RunNextBlock();
  void WriteChargeSum();
  // Deletes the owned Geant4 run manager and clears the members that hold it.
  void ReleaseRunManager();
};
