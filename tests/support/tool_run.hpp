// Runs the orv command and captures its exit status, standard output and standard error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace orv::host::test {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string source_path(const std::string& relative) { return std::string(ORV_SOURCE_DIR) + "/" + relative; }

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// args are appended to the tool's path as shell words.
inline RunResult run_orv(const std::string& args) {
    char err_path[] = "/tmp/orv_tool_err_XXXXXX";
    const int fd = ::mkstemp(err_path);
    if (fd >= 0) ::close(fd);
    const std::string command = std::string(ORV_TOOL) + " " + args + " 2>" + err_path;
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = slurp(err_path);
    std::remove(err_path);
    return result;
}

}  // namespace orv::host::test
