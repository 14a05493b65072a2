/*
 * Step limitation choices for multiple scattering, numbered 0 to 3 in order.
 */
#pragma once

enum G4MscStepLimitType { fMinimal = 0, fUseSafety, fUseSafetyPlus, fUseDistanceToBoundary };
