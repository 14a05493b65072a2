#pragma once
// Electron emission from a sheath wall in one particle step: thermionic emission after
// Richardson-Dushman with Schottky lowering, field emission after Fowler-Nordheim with the Forbes
// barrier function. Amounts are electrons per face and step.

// Schottky lowering of the work function [eV] by a wall field of `wallField` V/m.
double SchottkyLowering(double wallField);
// Electrons emitted over `area` m^2 during `dt` s by a wall of work function `workFunction` eV and
// temperature `temperature` eV under the wall field `wallField` V/m.
double ThermionicElectrons(double workFunction, double temperature, double wallField, double area,
                           double dt);
// Electrons emitted by field emission; the field is capped at 10 V/nm, and 1e-6 V/nm or less
// emits nothing.
double FieldEmissionElectrons(double workFunction, double wallField, double area, double dt);

// The amount a sheath model takes from an emission rate: above 1000 capped at 1000, below 1e-6
// nothing. `flag` is set for a positive amount and cleared for none; `amount` keeps its value
// when the flag is cleared.
void ApplyEmissionLimit(double electrons, bool& flag, double& amount);
