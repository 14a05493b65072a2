#include "output/SolutionWriter.h"

#include <hdf5.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/OutputFormat.h"
#include "output/H5CommitDriver.h"
#include "output/H5Datasets.h"

std::unique_ptr<SolutionWriter> solutionWriter;

SolutionWriter::SolutionWriter(bool mode)
    : mode(mode), fileName(std::string("femCHARGE_results") + (mode ? ".h5" : ".dat")) {}

SolutionWriter::~SolutionWriter() = default;

namespace {

// Closes the solution file; false (reported) when the close failed or the disk refused what the
// opening wrote (the file then keeps what it held before). what names the work for the message.
bool CloseSolutionFile(const std::string& fileName, hid_t file, const std::string& what) {
  int refusal = 0;
  const herr_t status = CloseCommittedH5File(file, refusal);
  if (status >= 0) return true;
  if (status != h5WritesRefused) NoteH5CloseFailure();
  ReportOutputFailure(fileName, status == h5WritesRefused
                                    ? "cannot write " + what + ": " + std::strerror(refusal)
                                    : "cannot close the solution file after " + what);
  return false;
}

// A file access list with the committing driver; -1 when none could be made.
hid_t SolutionAccessList() {
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  if (access >= 0 && !UseResultFileAccess(access)) {
    H5Pclose(access);
    return -1;
  }
  return access;
}

}  // namespace

void SolutionWriter::Open() {
  if (!mode) return;
  opened = false;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  // The new file replaces an earlier one when its creation is closed whole: a run killed before
  // then leaves the earlier file, and one killed later a file that opens (with no record in it).
  const hid_t access = SolutionAccessList();
  const hid_t creation = H5Pcreate(H5P_FILE_CREATE);
  const bool lists = access >= 0 && creation >= 0 && UseResultFileCreation(creation);
  const hid_t f = lists ? H5Fcreate(fileName.c_str(), H5F_ACC_TRUNC, creation, access) : -1;
  if (access >= 0) H5Pclose(access);
  if (creation >= 0) H5Pclose(creation);
  if (f < 0) {
    ReportOutputFailure(fileName, "cannot create the solution file");
    return;
  }
  opened = CloseSolutionFile(fileName, f, "the solution file");
}

std::string SolutionWriter::DatasetName(double t) {
  char buffer[512];
  const int len = std::snprintf(buffer, sizeof buffer, "%f", t);
  return "TimeStep_" + std::string(buffer, len > 0 ? static_cast<std::size_t>(len) : 0);
}

std::string SolutionWriter::Write(double t, std::span<const NodeSolution> records) {
  // A file that failed is left as the failure left it; the run stops at the end of the step.
  if (!opened || OutputFailed(fileName)) return {};
  const std::size_t m = records.size();
  std::vector<double> buffer(nodeSolutionFields * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    const NodeSolution& r = records[i];
    double* row = buffer.data() + nodeSolutionFields * i;
    row[0] = r.node;
    row[1] = r.x;
    row[2] = r.y;
    row[3] = r.z;
    row[4] = r.potential;
    row[5] = r.ex;
    row[6] = r.ey;
    row[7] = r.ez;
    row[8] = r.jx;
    row[9] = r.jy;
    row[10] = r.jz;
    row[11] = r.sigma;
    row[12] = r.arcNode;
    row[13] = r.energyDens;
    row[14] = r.chargeDens;
  }
  const std::string base = DatasetName(t);
  std::string name = base;
  const hid_t access = SolutionAccessList();
  const hid_t f = access >= 0 ? H5Fopen(fileName.c_str(), H5F_ACC_RDWR, access) : -1;
  if (access >= 0) H5Pclose(access);
  if (f < 0) {
    ReportOutputFailure(fileName, "cannot open the solution file");
    return {};
  }
  for (int suffix = 1;; ++suffix) {
    const htri_t exists = H5Lexists(f, name.c_str(), H5P_DEFAULT);
    if (exists < 0) {
      DiscardH5Writes(f);
      CloseSolutionFile(fileName, f, "dataset " + name);
      ReportOutputFailure(fileName, "cannot look up dataset " + name);
      return {};
    }
    if (exists == 0) break;
    name = base + "_" + std::to_string(suffix);
  }
  // The dataset is made without a name, written, and only then linked under its name: a dataset
  // that fails before it is linked is dropped by the library when it is closed.
  const hsize_t dims[2] = {m, static_cast<hsize_t>(nodeSolutionFields)};
  const hid_t space = H5Screate_simple(2, dims, nullptr);
  const hid_t dataset =
      space < 0 ? -1 : H5Dcreate_anon(f, H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT);
  bool ok = dataset >= 0;
  if (ok && m > 0)
    ok = H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) >= 0;
  ok = ok && H5Olink(dataset, f, name.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
  if (dataset >= 0 && H5Dclose(dataset) < 0) {
    NoteH5CloseFailure();
    ok = false;
  }
  if (space >= 0) H5Sclose(space);
  // A record that failed leaves the file as it was; the close writes a whole record or none.
  if (!ok) DiscardH5Writes(f);
  if (!CloseSolutionFile(fileName, f, "dataset " + name)) return {};
  if (!ok) {
    ReportOutputFailure(fileName, "cannot write dataset " + name);
    return {};
  }
  return name;
}
