#pragma once
// Stand-in only: makes the particles the program and its tests use (geantino, chargedgeantino,
// gamma, e-, e+, mu-, mu+, pi+, pi-, proton, anti_proton, neutron, deuteron, triton, He3, alpha,
// GenericIon), each once, with CODATA 2018 masses. A physics list's ConstructParticle may call it.

void G4ConstructStandInParticles();
