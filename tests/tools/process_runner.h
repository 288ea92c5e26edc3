// Test helper: runs a program with an argument vector (no shell) and collects its exit
// code and output. Header-only; used by the tests of the extractor, the driver launcher
// and the installation.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::testing {

struct ProcessResult {
    int exitCode = -1; // -1: could not start or did not exit normally
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `program` with `args` (argv[0] is the program path). `env`: variables to set
// (a nullopt value removes the variable); the rest of the environment is inherited.
// `cwd`: working folder of the child (empty: inherited).
inline ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::optional<std::string>>& env = {},
                                const std::filesystem::path& cwd = {}) {
    ProcessResult result;
    char outTemplate[] = "/tmp/orvane-run-out-XXXXXX";
    char errTemplate[] = "/tmp/orvane-run-err-XXXXXX";
    const int outFd = ::mkstemp(outTemplate);
    const int errFd = ::mkstemp(errTemplate);
    if (outFd < 0 || errFd < 0) return result;

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string s(*e);
        const std::string key = s.substr(0, s.find('='));
        if (!env.contains(key)) envStrings.push_back(s);
    }
    for (const auto& [k, v] : env)
        if (v) envStrings.push_back(k + "=" + *v);
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings;
    argStrings.push_back(program.string());
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string cwdString = cwd.string();
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwdString.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    ::close(outFd);
    ::close(errFd);
    result.out = ReadWholeFile(outTemplate);
    result.err = ReadWholeFile(errTemplate);
    ::unlink(outTemplate);
    ::unlink(errTemplate);
    return result;
}

// A fresh temporary folder, removed with its content when the object goes.
class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/orvane-test-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        path_ = p ? std::filesystem::path(p) : std::filesystem::path();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) {
            // Folders made read-only by a test must become writable again to be removed.
            for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->is_directory(ec) && !it->is_symlink(ec))
                    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ec);
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
            std::filesystem::remove_all(path_, ec);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteWholeFile(const std::filesystem::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

} // namespace orvane::testing
