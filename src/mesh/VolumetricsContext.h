#pragma once
// Volume-mesh context of the search tree, element volumes and face planes.

class VolumetricsContext {};
