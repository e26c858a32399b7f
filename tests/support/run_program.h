// Running a program of the build on prepared files: a scratch directory with a
// fixed name (so no temporary path reaches a report), the program started in
// it with the given standard input, and everything it wrote collected.

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class Data>
void write_file(const std::filesystem::path& p, const Data& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A directory emptied on construction and left behind for inspection.
class ScratchDir {
  public:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    const std::filesystem::path& path() const { return path_; }
    template <class Data>
    void write(const std::string& name, const Data& data) const {
        write_file(path_ / name, data);
    }
    std::string read(const std::string& name) const { return read_file(path_ / name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  private:
    std::filesystem::path path_;
};

struct Run {
    int status = -1;  // exit status, or minus the signal that ended the program
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

// Runs exe with the arguments in dir; argv[0] is the program's file name alone.
// Standard input holds stdin_text and then ends. A program still running after
// timeout_s seconds is killed by its alarm (status -SIGALRM).
inline Run run_program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                       const std::string& stdin_text, const ScratchDir& dir,
                       unsigned timeout_s = 30) {
    // Captures live beside the directory, so the program's own files stay alone in it.
    const std::filesystem::path base = dir.path().string();
    const std::filesystem::path in_path = base.string() + ".stdin";
    const std::filesystem::path out_path = base.string() + ".stdout";
    const std::filesystem::path err_path = base.string() + ".stderr";
    write_file(in_path, stdin_text);

    std::vector<std::string> words{exe.filename().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        alarm(timeout_s);  // survives exec: a program that waits for ever is ended
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    Run r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}
