#pragma once
// What the suites that run the program where users are share: the built-in
// catalogue address taken apart, squid on loopback with its own hosts file,
// GNOME's proxy settings on the keyfile backend, and a network namespace of the
// suite's own.

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"

namespace zl::e2e {

// Set in the environment once the suite runs in a network namespace of its own.
inline constexpr char kOwnNetwork[] = "ZL_E2E_OWN_NETWORK";

// Only squid's hosts file knows this name.
inline constexpr char kProxyOnlyHost[] = "pictures.zhulan.test";
inline constexpr int kSquidPort = 3128;
inline constexpr char kSquidUser[] = "zl";
inline constexpr char kSquidPassword[] = "p@ss w";  // "p%40ss%20w" in an address

struct BuiltIn {
  std::string port;
  std::string folder;  // "/photo"
  std::string file;    // "/photo/down.txt"
};

// The program's built-in catalogue address, when it is on 127.0.0.1 over http.
std::optional<BuiltIn> BuiltInAddress();

// Starts squid on 127.0.0.1, with a login when `login`; its logs go to the
// session's "squid" folder. Fails the test when squid does not come up.
void StartSquid(const XSession& x, bool login, StartedProcess& squid);
std::string SquidLog(const XSession& x);
// squid's address as a proxy variable gives it, with the login when asked.
std::string SquidAddress(bool with_login);

// Writes GNOME's proxy settings for squid (manual, 127.0.0.1 ignored, with the
// login when `login`) into a keyfile backend under `config`. Gives the
// environment settings that make a program read them; empty when gsettings
// failed (the test has then failed).
std::vector<std::string> WriteGnomeProxySettings(const XSession& x, const std::string& config, bool login);

// For a program that showed no window: whether it had ended, and if not, where
// its threads were (gdb); and the windows the display held.
std::string NoWindowReport(const XSession& x, StartedProcess& program);

// Runs the program again inside `unshare -n` with loopback up, unless it is in a
// network namespace of its own already or cannot make one (not root); then runs
// its tests.
int RunInOwnNetwork(int argc, char** argv);

}  // namespace zl::e2e
