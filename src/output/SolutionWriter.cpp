#include "output/SolutionWriter.h"

#include <H5Cpp.h>

#include <cstdio>
#include <vector>

#include "core/OutputFormat.h"

std::unique_ptr<SolutionWriter> solutionWriter;

void SolutionWriter::FileCloser::operator()(H5::H5File* f) const {
  try {
    f->close();
  } catch (const H5::Exception&) {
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
    file.reset(new H5::H5File(fileName, H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT,
                              H5::FileAccPropList::DEFAULT));
  } catch (const H5::Exception&) {
    ReportOutputFailure(fileName, "cannot create the solution file");
  }
}

std::string SolutionWriter::DatasetName(double t) {
  char buffer[512];
  const int len = std::snprintf(buffer, sizeof buffer, "%f", t);
  return "TimeStep_" + std::string(buffer, len > 0 ? static_cast<std::size_t>(len) : 0);
}

std::string SolutionWriter::Write(double t, std::span<const NodeSolution> records) {
  if (!file) return {};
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
  try {
    for (int suffix = 1; file->nameExists(name); ++suffix)
      name = base + "_" + std::to_string(suffix);
    const hsize_t dims[2] = {m, static_cast<hsize_t>(nodeSolutionFields)};
    H5::DataSpace space(2, dims);
    H5::DataSet dataset = file->createDataSet(name, H5::PredType::NATIVE_DOUBLE, space);
    if (m > 0) dataset.write(buffer.data(), H5::PredType::NATIVE_DOUBLE);
    dataset.close();
    space.close();
  } catch (const H5::Exception&) {
    ReportOutputFailure(fileName, "cannot write dataset " + name);
    return {};
  }
  // The file stays open for the whole run: without a flush its metadata would reach the disk only
  // at the close, and a run killed before it would leave no readable record at all.
  try {
    file->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception&) {
    ReportOutputFailure(fileName, "cannot flush the solution file after dataset " + name);
    return {};
  }
  return name;
}
