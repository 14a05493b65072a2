#pragma once
// The models of the global object. Core holds them without knowing their types; the run, which
// sits above every model, makes them.

class ReadNew;

// Makes every model of `r`, in the order they are destroyed in reverse.
void MakeModels(ReadNew& r);

// Called once at the start of main (and of every test and benchmark program) before anything
// reads a model: makes the models of `sim`, has every ReadNew constructed later make its own, and
// points the field model at the surface-charging model's solution.
void InstallModels();
