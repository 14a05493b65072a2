#pragma once
// Output settings of charge.call. The two HDF5 switches hdf5Output and hdf5Parallel are the
// driver's SetupSwitches; the writers receive all of them through an OutputSettings view.

struct OutputDeckSettings {
  int hdf5Deflate = 0;  // deflate level of every chunked dataset, 0 to 9
  bool minimalFileWriting = false;
  bool arcReset = false;  // arc markers only while the node is in a discharged-node set
};
