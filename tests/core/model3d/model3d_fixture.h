// Helpers of the 3D tests: the encoded model fixtures, the log of one test, and hand-made message bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/model3d/model_file.h"
#include "core/runtime/log.h"
#include "tests/test_support.h"

namespace QB50::test {

// The bytes of an encoded fixture ("complete" for fixtures/complete.txtpb).
inline std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(MODEL_FIXTURE_DIR) + "/" + name + ".q3d", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool ParseBytes(const std::string& bytes, QbProtoBuf::Q3dFile& file, const char* name = "test.q3d") {
  return ParseModelFile(name, bytes.data(), int(bytes.size()), &file);
}

inline QbProtoBuf::Q3dFile Fixture(const std::string& name) {
  QbProtoBuf::Q3dFile file;
  EXPECT_TRUE(ParseBytes(FixtureBytes(name), file, name.c_str())) << name;
  return file;
}

// Logging into a folder of its own for one test.
class LoggedTest : public ::testing::Test {
 protected:
  void SetUp() override { LogInit(str(folder_.Path().c_str())); }
  void TearDown() override { LogInit(nullptr); }
  std::string Log() const {
    std::ifstream in(GetLogPath().CStr());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int LogLines() const {
    std::string log = Log();
    return int(std::count(log.begin(), log.end(), '\n'));
  }
  TestSupport::TempFolder folder_{"qb_model3d"};
};

// Protocol-buffer wire pieces for byte cases the text format cannot express.
inline std::string Varint(uint64_t v) {
  std::string out;
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    out += char(v ? byte | 0x80 : byte);
  } while (v);
  return out;
}
inline std::string VarintField(int field, uint64_t v) { return Varint(uint64_t(field) << 3) + Varint(v); }
inline std::string BytesField(int field, const std::string& payload) {
  return Varint(uint64_t(field) << 3 | 2) + Varint(payload.size()) + payload;
}

}  // namespace QB50::test
