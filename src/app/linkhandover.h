#pragma once

#include <optional>
#include <string>

// The start of a second "tavrin": the song link (or nothing, to raise the window) is handed to
// the instance that runs over a plain libdbus call, before any Qt or GUI library is loaded.
namespace linkhandover {
// The longest link sent as it is, in bytes; longer ones take the app's own path, which refuses
// them with its message. The app checks that this matches its song-link limit.
inline constexpr long kMaxLinkBytes = 8 * 1024;

inline constexpr char kService[] = "org.tavrin.Tavrin";   // LinkReceiver's name, path and interface
inline constexpr char kPath[] = "/org/tavrin/Tavrin";

// The exit code when this process is done (the running app took the call: 0, or refused it or
// did not answer: 1, with the reason on stderr), or nothing when no instance holds the name and
// this process must become the app. service: the bus name (tests use names of their own).
std::optional<int> handToRunningInstance(int argc, char **argv, const char *service = kService);

// The app's lock file in its data folder (InstanceLock), found as Qt finds the folder; empty
// when the environment names no absolute place.
std::string lockFilePath();
// False only when no process holds lockFile's lock (or the file does not exist): then no app
// runs with this data folder, and a start need not ask the bus. An app on the bus with another
// folder still gets the link, from the app this start becomes.
bool mayBeRunning(const std::string &lockFile);
} // namespace linkhandover
