// Access to a real frame: the udev rule that opens its hidraw nodes to the
// logged-in user, and scripts/run's refusal to start against a frame it
// cannot open.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/installed.h"

namespace {

const std::string kSource = NORVASH_SOURCE_DIR;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One rule line: its matches (KEY=="v" or ATTRS{k}=="v") and assignments.
struct Rule {
  std::map<std::string, std::string> match;
  std::map<std::string, std::string> assign;
};

std::vector<Rule> ParseRules(const std::string& text) {
  std::vector<Rule> rules;
  std::istringstream lines(text);
  const std::regex pair(R"re(\s*([A-Za-z_]+(?:\{[A-Za-z_]+\})?)\s*(==|\+=|=)\s*"([^"]*)"\s*,?)re");
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    Rule r;
    std::string rest = line;
    std::smatch m;
    while (std::regex_search(rest, m, pair, std::regex_constants::match_continuous)) {
      (m[2] == "==" ? r.match : r.assign)[m[1]] = m[3];
      rest = m.suffix();
    }
    EXPECT_TRUE(rest.empty()) << "not understood: " << line;
    rules.push_back(r);
  }
  return rules;
}

bool GrantsAccess(const std::vector<Rule>& rules, const std::string& vendor,
                  const std::string& product) {
  const std::map<std::string, std::string> device = {{"KERNEL", "hidraw3"},
                                                     {"SUBSYSTEM", "hidraw"},
                                                     {"ATTRS{idVendor}", vendor},
                                                     {"ATTRS{idProduct}", product}};
  for (const Rule& r : rules) {
    bool all = true;
    for (const auto& [key, want] : r.match) {
      auto it = device.find(key);
      const std::string have = it == device.end() ? "" : it->second;
      // KERNEL=="hidraw*" is the only glob the rule uses.
      const bool ok = want.size() && want.back() == '*'
                          ? have.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0
                          : have == want;
      all = all && ok;
    }
    auto tag = r.assign.find("TAG");
    if (all && tag != r.assign.end() && tag->second == "uaccess") return true;
  }
  return false;
}

TEST(FrameUdevRule, GrantsTheFramesVendorsWhateverTheProduct) {
  const auto rules = ParseRules(ReadAll(kSource + "/scripts/udev/70-norvash-frame.rules"));
  ASSERT_FALSE(rules.empty());
  struct Case {
    const char* vendor;
    const char* product;
    bool granted;
  };
  const Case cases[] = {
      {"1101", "0001", true},  {"1101", "ffff", true},  {"1ff7", "0002", true},
      {"1ff7", "ffff", true},  {"1314", "0001", true},  {"1314", "ffff", true},
      {"1234", "0001", false}, {"1234", "ffff", false}, {"110", "0001", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrantsAccess(rules, c.vendor, c.product), c.granted) << c.vendor << ":" << c.product;
  }
  // Every rule only ever touches hidraw nodes and names no product.
  for (const Rule& r : rules) {
    EXPECT_EQ(r.match.at("SUBSYSTEM"), "hidraw");
    EXPECT_EQ(r.match.count("ATTRS{idProduct}"), 0u);
  }
}

TEST(FrameUdevRule, InstallScriptInstallsAndReloadsIt) {
  const std::string install = ReadAll(kSource + "/scripts/install");
  EXPECT_NE(install.find("70-norvash-frame.rules"), std::string::npos);
  EXPECT_NE(install.find("udevadm control --reload-rules"), std::string::npos);
}

// Runs a shell command line, giving its exit status and standard error.
int RunShell(const std::string& cmd, std::string* err) {
  const std::string file = "/tmp/norvash-access-err." + std::to_string(::getpid());
  const int status = std::system((cmd + " 2>" + file + " >/dev/null").c_str());
  *err = ReadAll(file);
  ::unlink(file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RunScriptAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/norvash-access.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);  // the unprivileged user walks the tree
    ASSERT_EQ(std::system(("mkdir -p " + dir_ + "/sys/class/hidraw/hidraw3/device " + dir_ +
                           "/dev " + dir_ + "/scripts && cp " + kSource + "/scripts/run " + dir_ +
                           "/scripts/ && chmod -R a+rX " + dir_)
                              .c_str()),
              0);
    std::ofstream(dir_ + "/sys/class/hidraw/hidraw3/device/uevent")
        << "DRIVER=hid-generic\nHID_ID=0003:00001101:0000FFFF\nHID_NAME=frame\n";
    std::ofstream(dir_ + "/dev/hidraw3") << "";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // scripts/run's access check, as the unprivileged user (root opens anything).
  std::string Command() const {
    std::string env = "env NORVASH_SYSFS_ROOT=" + dir_ + "/sys NORVASH_DEV_ROOT=" + dir_ +
                      "/dev NORVASH_RUN_CHECK_ONLY=1 bash " + dir_ + "/scripts/run";
    if (::geteuid() == 0) return "setpriv --reuid=65534 --regid=65534 --clear-groups " + env;
    return env;
  }

  std::string dir_;
};

TEST_F(RunScriptAccess, NodeThatCannotBeOpenedGivesAOneLineHintAndNoStart) {
  NORVASH_NEEDS_INSTALLED(::geteuid() != 0 || std::system("command -v setpriv >/dev/null") == 0, "setpriv");
  ::chmod((dir_ + "/dev/hidraw3").c_str(), 0600);
  if (::geteuid() != 0) ::chmod((dir_ + "/dev/hidraw3").c_str(), 0);
  std::string err;
  EXPECT_EQ(RunShell(Command(), &err), 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(dir_ + "/dev/hidraw3"), std::string::npos) << err;
  EXPECT_NE(err.find("udev rule"), std::string::npos) << err;

  // Once the node is the user's to open, the check passes.
  ::chmod((dir_ + "/dev/hidraw3").c_str(), 0666);
  EXPECT_EQ(RunShell(Command(), &err), 0) << err;
  EXPECT_TRUE(err.empty()) << err;
}

}  // namespace
