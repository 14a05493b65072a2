#pragma once
// One imported time-harmonic field as far as charge.call sets it up. The field solver's file
// reader fills the rest of the record (points, frequencies and field components) from the file.

#include <string>

struct FieldImport {
  std::string name;  // the file named on the "Field Import" line
  int status = 1;    // 1 after construction; the file reader clears it when the file does not open
  int axis = 0;      // 0, 1, 2: the node coordinate (x, y, z) of the wave's retarded time
};
