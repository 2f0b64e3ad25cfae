#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace ferrox {
namespace {

std::string Ferrox(const std::string& arguments, int* status = nullptr) {
  std::string output;
  const int code = testing::RunCommand(std::string(FERROX_CLI_BINARY) + " " + arguments + " 2>/dev/null", &output);
  if (status) *status = code;
  return output;
}

TEST(CliDevices, ListsAnImageWithItsSize) {
  ASSERT_TRUE(testing::HaveFixture("mbr-ext4.img"));
  const auto image = testing::FixturePath("mbr-ext4.img");
  int status = -1;
  const auto text = Ferrox("--no-drives --image " + image + " devices", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find(image + "\t\t\t0\t0.1 GB\n"), std::string::npos) << text;

  const auto json = Ferrox("--no-drives --image " + image + " --json devices");
  EXPECT_NE(json.find("{\"depth\":0,\"columns\":[\"" + image + "\",\"\",\"\",\"0\",\"0.1 GB\"],\"kind\":\"source\"}"),
            std::string::npos)
      << json;
}

TEST(CliDevices, ExitStatuses) {
  int status = -1;
  Ferrox("--no-drives --image /nonexistent/x.img devices", &status);
  EXPECT_EQ(status, 1);
  Ferrox("--no-drives no-such-command", &status);
  EXPECT_EQ(status, 2);
  Ferrox("--no-drives --names latin devices", &status);
  EXPECT_EQ(status, 2);
  Ferrox("--no-drives --codepage NOPE devices", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace ferrox
