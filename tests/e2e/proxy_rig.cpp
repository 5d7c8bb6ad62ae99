/*
 * Sets up the surroundings in which end-to-end tests run the program: squid on loopback, desktop
 * proxy settings that point at it, and a network namespace where fixed ports are free. The
 * namespace comes first, because the process replaces itself before any test starts. Within a
 * test, squid's files are written and opened to its user before it is launched, and its cache log
 * tells when it is ready. Port and login come from shared constants, so squid and the settings
 * that lead to it agree.
 */
#include "tests/e2e/proxy_rig.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace zl::e2e {

using namespace std::chrono_literals;

std::optional<BuiltIn> BuiltInAddress() {
  const std::string url = ZL_E2E_CATALOGUE_URL;
  std::smatch parts;
  if (!std::regex_match(url, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)((/.*)/[^/]+))"))) return std::nullopt;
  return BuiltIn{parts[1], parts[3], parts[2]};
}

// A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// as well.
void StartSquid(const XSession& x, bool login, StartedProcess& squid) {
  const std::string dir = x.Scratch("squid");
  std::filesystem::create_directories(dir);
  // squid runs as its own user and writes its logs here.
  x.Shell("chmod 755 " + Quote(x.Scratch("")));
  std::ofstream(dir + "/hosts") << "127.0.0.1 " << kProxyOnlyHost << "\n";
  int status = -1;
  x.Shell("printf '%s:%s\\n' " + std::string(kSquidUser) + " \"$(openssl passwd -apr1 " + Quote(kSquidPassword) +
              ")\" > " + Quote(dir + "/passwd"),
          &status);
  ASSERT_EQ(status, 0);
  std::ofstream config(dir + "/squid.conf");
  config << "http_port 127.0.0.1:" << kSquidPort << "\n"
         << "pid_filename none\n"
         // squid's own format, with the client's port: one port, one connection.
         << "logformat withport %ts.%03tu %6tr %>a:%>p %Ss/%03>Hs %<st %rm %ru %[un %Sh/%<a %mt\n"
         << "access_log stdio:" << dir << "/access.log withport\n"
         << "cache_log " << dir << "/cache.log\n"
         << "cache_store_log none\n"
         << "cache deny all\n"
         << "cache_mem 8 MB\n"
         << "hosts_file " << dir << "/hosts\n"
         << "coredump_dir none\n"
         << "netdb_filename none\n"
         << "shutdown_lifetime 0 seconds\n";
  if (login) {
    config << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << dir << "/passwd\n"
           << "auth_param basic children 2\n"
           << "acl users proxy_auth REQUIRED\n"
           << "http_access allow users\n";
  } else {
    config << "http_access allow all\n";
  }
  // squid takes the first http_access rule that matches, so this one has to stay last.
  config << "http_access deny all\n";
  config.close();
  // Comes after the files are written, so that it covers them too; the capital X adds search
  // permission to folders without making plain files executable.
  x.Shell("chmod -R a+rwX " + Quote(dir));
  // exec puts squid in the shell's place, so no shell is left between the test and squid.
  squid = StartedProcess(
      x.Spawn({"sh", "-c", "exec squid -N -f " + Quote(dir + "/squid.conf") + " 2>&1"}, x.Scratch("squid.txt")));
  ASSERT_TRUE(WaitForText(dir + "/cache.log", "Accepting HTTP Socket connections", 30s))
      << ReadFile(dir + "/cache.log") << ReadFile(x.Scratch("squid.txt"));
}

std::string SquidLog(const XSession& x) { return ReadFile(x.Scratch("squid/access.log")); }

std::string SquidAddress(bool with_login) {
  // The password is percent-encoded by hand, since a bare @ would end the login part early; change
  // it together with kSquidPassword.
  return std::string("http://") + (with_login ? std::string(kSquidUser) + ":p%40ss%20w@" : "") +
         "127.0.0.1:" + std::to_string(kSquidPort);
}

std::vector<std::string> WriteGnomeProxySettings(const XSession& x, const std::string& config, bool login) {
  const std::vector<std::string> desktop = {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile",
                                            "XDG_CONFIG_HOME=" + config};
  std::string settings = "env";
  for (const std::string& setting : desktop) settings += " " + Quote(setting);
  std::string commands =
      "gsettings set org.gnome.system.proxy mode manual && "
      "gsettings set org.gnome.system.proxy ignore-hosts \"['127.0.0.1']\" && "
      "gsettings set org.gnome.system.proxy.http host 127.0.0.1 && "
      "gsettings set org.gnome.system.proxy.http port " +
      std::to_string(kSquidPort);
  if (login) {
    // The password is quoted here for the inner shell, and the whole command again below for the
    // outer one.
    commands += std::string(" && gsettings set org.gnome.system.proxy.http use-authentication true") +
                " && gsettings set org.gnome.system.proxy.http authentication-user " + kSquidUser +
                " && gsettings set org.gnome.system.proxy.http authentication-password " + Quote(kSquidPassword);
  }
  int status = -1;
  x.Shell(settings + " sh -c " + Quote(commands), &status);
  EXPECT_EQ(status, 0) << ReadFile(config + "/glib-2.0/settings/keyfile");
  if (status != 0) return {};
  return desktop;
}

std::string NoWindowReport(const XSession& x, StartedProcess& program) {
  const pid_t pid = program.pid();
  std::string report;
  // A zero wait only polls, so a program still running goes on to the gdb branch.
  if (const std::optional<int> code = program.Wait(0ms)) {
    report = "\nthe program had ended with " + std::to_string(*code);
  } else {
    report = "\nthe program was still running; its threads:\n" +
             x.Shell("command -v gdb >/dev/null && gdb -p " + std::to_string(pid) +
                     " -batch -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^(Thread|#)'");
  }
  return report + "\nthe display's windows:\n" + x.Shell("xwininfo -root -tree 2>&1 | grep -v 'has no name'");
}

int RunInOwnNetwork(int argc, char** argv) {
  if (getenv(kOwnNetwork) == nullptr && geteuid() == 0) {
    setenv(kOwnNetwork, "1", 1);
    // sh takes the first word after its script as $0 and the rest as $@, so argv follows directly
    // and the program restarts with its own arguments.
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"),
                               const_cast<char*>("-c"), const_cast<char*>("ip link set lo up && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("unshare");
    // Reached only when execvp failed; with the variable gone, tests that look for it know they
    // have no namespace.
    unsetenv(kOwnNetwork);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace zl::e2e
