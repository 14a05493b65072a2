#pragma once
// Shared pieces of the output tests: a scratch working directory per test and process, the log
// captured in a string, small meshes built in code, golden-file comparison and HDF5 read-back.

#include <gtest/gtest.h>
#include <hdf5.h>
#include <mpi.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/OutputViews.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

// Runs each test in an empty directory of its own, with the log in a string.
class ScratchDirTest : public testing::Test {
protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    scratch_.emplace(ScratchDirectory::Scope::process, "plexa_output_" + name + "_");
    dir = scratch_->path();
    ResetOutputFailureReports();
  }
  void TearDown() override { scratch_.reset(); }

private:
  LogCapture capture_;
  std::optional<ScratchDirectory> scratch_;

protected:
  std::filesystem::path dir;
  std::ostringstream& log = capture_.stream();
};

// Compares text with golden/<name>; PLEXA_UPDATE_GOLDEN=1 rewrites the golden file instead.
inline void ExpectGolden(const std::string& text, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(PLEXA_OUTPUT_GOLDEN_DIR) / name;
  if (const char* update = std::getenv("PLEXA_UPDATE_GOLDEN");
      update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(text, ReadFile(path)) << "golden file " << name;
}

// A unit cube (nodes 0-7) and two nodes beside it (8, 9).
inline std::vector<std::array<double, 3>> CubeNodes() {
  return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},    {0, 0, 1},
          {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, -0.5, 0}, {2.5, 1e-5, -1e3}};
}

// An HDF5 file opened read-only for the checks.
class H5Reader {
public:
  explicit H5Reader(const std::string& path)
      : file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)) {}
  ~H5Reader() {
    if (file >= 0) H5Fclose(file);
  }
  H5Reader(const H5Reader&) = delete;
  H5Reader& operator=(const H5Reader&) = delete;
  bool Valid() const { return file >= 0; }
  bool Exists(const std::string& name) const {
    return H5Lexists(file, name.c_str(), H5P_DEFAULT) > 0;
  }

  std::vector<hsize_t> Dims(const std::string& name) const {
    hid_t d = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    hid_t s = H5Dget_space(d);
    std::vector<hsize_t> dims(H5Sget_simple_extent_ndims(s));
    H5Sget_simple_extent_dims(s, dims.data(), nullptr);
    H5Sclose(s);
    H5Dclose(d);
    return dims;
  }
  std::vector<hsize_t> MaxDims(const std::string& name) const {
    hid_t d = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    hid_t s = H5Dget_space(d);
    std::vector<hsize_t> dims(H5Sget_simple_extent_ndims(s)), maxDims(dims.size());
    H5Sget_simple_extent_dims(s, dims.data(), maxDims.data());
    H5Sclose(s);
    H5Dclose(d);
    return maxDims;
  }
  // The chunk dimensions (empty when not chunked) and the deflate level (-1 without the filter).
  std::pair<std::vector<hsize_t>, int> Storage(const std::string& name) const {
    hid_t d = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    hid_t p = H5Dget_create_plist(d);
    std::vector<hsize_t> chunk;
    if (H5Pget_layout(p) == H5D_CHUNKED) {
      chunk.resize(4);
      chunk.resize(H5Pget_chunk(p, 4, chunk.data()));
    }
    int level = -1;
    for (int k = 0; k < H5Pget_nfilters(p); ++k) {
      unsigned flags = 0, values[4] = {};
      size_t count = 4;
      if (H5Pget_filter2(p, k, &flags, &count, values, 0, nullptr, nullptr) == H5Z_FILTER_DEFLATE)
        level = count > 0 ? static_cast<int>(values[0]) : 0;
    }
    H5Pclose(p);
    H5Dclose(d);
    return {chunk, level};
  }
  // True when the stored type is a little-endian copy of the native type of T.
  template <typename T>
  bool IsLittleEndian(const std::string& name) const {
    hid_t d = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    hid_t t = H5Dget_type(d);
    const bool ok = H5Tget_order(t) == H5T_ORDER_LE && H5Tget_size(t) == sizeof(T) &&
                    H5Tget_class(t) == (std::is_same_v<T, double> ? H5T_FLOAT : H5T_INTEGER);
    H5Tclose(t);
    H5Dclose(d);
    return ok;
  }
  std::vector<double> Doubles(const std::string& name) const { return Read<double>(name); }
  std::vector<int> Ints(const std::string& name) const { return Read<int>(name); }

private:
  template <typename T>
  std::vector<T> Read(const std::string& name) const {
    hid_t d = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    hid_t s = H5Dget_space(d);
    std::vector<T> values(H5Sget_simple_extent_npoints(s));
    H5Dread(d, std::is_same_v<T, double> ? H5T_NATIVE_DOUBLE : H5T_NATIVE_INT, H5S_ALL, H5S_ALL,
            H5P_DEFAULT, values.data());
    H5Sclose(s);
    H5Dclose(d);
    return values;
  }
  hid_t file;
};
