#pragma once
// The fluid plasma model.

class femFluid {};
