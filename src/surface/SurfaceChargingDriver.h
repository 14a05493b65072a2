#pragma once
// Host of surface charging by boundary elements.

class SurfaceChargingDriver {};
