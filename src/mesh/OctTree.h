#pragma once
// Root of the element search tree.

class OctTree {};
