#include "output/SolutionWriter.h"

#include <H5Cpp.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/OutputFormat.h"
#include "output/H5CommitDriver.h"
#include "output/H5Datasets.h"

std::unique_ptr<SolutionWriter> solutionWriter;

void SolutionWriter::FileCloser::operator()(H5::H5File* f) const {
  try {
    f->close();
  } catch (const H5::Exception&) {
    NoteH5CloseFailure();
    ReportOutputFailure(f->getFileName(), "cannot close the solution file");
  }
  delete f;
}

SolutionWriter::SolutionWriter(bool mode)
    : mode(mode), fileName(std::string("femCHARGE_results") + (mode ? ".h5" : ".dat")) {}

SolutionWriter::~SolutionWriter() = default;

void SolutionWriter::Open() {
  if (!mode) return;
  file.reset();
  H5::Exception::dontPrint();
  try {
    // The file is held open for the run: what each record changes reaches the disk when the
    // record is committed, whole or not at all (H5CommitDriver).
    H5::FileAccPropList access;
    if (!UseCommitDriver(access.getId())) throw H5::PropListIException();
    file.reset(new H5::H5File(fileName, H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT, access));
  } catch (const H5::Exception&) {
    ReportOutputFailure(fileName, "cannot create the solution file");
    return;
  }
  // The new file's superblock and root group are written at once: a run killed before its first
  // record leaves a file that opens (with no record in it) rather than one that does not.
  if (H5Fflush(file->getId(), H5F_SCOPE_GLOBAL) < 0)
    ReportOutputFailure(fileName, "cannot flush the solution file");
  else if (const int refused = CommitH5Writes(file->getId()))
    ReportOutputFailure(fileName,
                        std::string("cannot write the solution file: ") + std::strerror(refused));
}

std::string SolutionWriter::DatasetName(double t) {
  char buffer[512];
  const int len = std::snprintf(buffer, sizeof buffer, "%f", t);
  return "TimeStep_" + std::string(buffer, len > 0 ? static_cast<std::size_t>(len) : 0);
}

std::string SolutionWriter::Write(double t, std::span<const NodeSolution> records) {
  // A file that failed is left as the failure left it; the run stops at the end of the step.
  if (!file || OutputFailed(fileName)) return {};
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
  const hid_t f = file->getId();
  for (int suffix = 1;; ++suffix) {
    const htri_t exists = H5Lexists(f, name.c_str(), H5P_DEFAULT);
    if (exists < 0) {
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
  if (!ok) {
    DiscardH5Writes(f);
    ReportOutputFailure(fileName, "cannot write dataset " + name);
    return {};
  }
  // The file stays open for the whole run: the record is flushed and committed, so that a run
  // killed later keeps it, and a disk that does not take it whole leaves the file without it.
  if (H5Fflush(f, H5F_SCOPE_GLOBAL) < 0) {
    DiscardH5Writes(f);
    ReportOutputFailure(fileName, "cannot flush the solution file after dataset " + name);
    return {};
  }
  if (const int refused = CommitH5Writes(f)) {
    ReportOutputFailure(fileName, "cannot write dataset " + name + ": " + std::strerror(refused));
    return {};
  }
  return name;
}
