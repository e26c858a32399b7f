// Starts a program with a standard output the tests cannot set up through
// run_program: another file (such as /dev/full), none at all, or a limit on
// the size of the files it writes.
//
//   with_stdio [--stdout FILE | --close-stdout] [--fsize BYTES] PROGRAM [ARGS...]
//
// PROGRAM gets its file name alone as argv[0], as run_program gives it.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    _exit(126);
}

void stdout_to(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) fail(path);
    close(fd);
}

// The write past the limit then fails with EFBIG instead of ending the program.
void limit_file_size(const char* bytes) {
    rlim_t limit = rlim_t(std::strtoull(bytes, nullptr, 10));
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) fail("setrlimit");
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        if (option == "--close-stdout") {
            close(STDOUT_FILENO);
        } else if (option == "--stdout" && i + 1 < argc) {
            stdout_to(argv[++i]);
        } else if (option == "--fsize" && i + 1 < argc) {
            limit_file_size(argv[++i]);
        } else {
            std::fprintf(stderr, "with_stdio: unknown option %s\n", argv[i]);
            return 126;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "with_stdio: no program\n");
        return 126;
    }
    const char* program = argv[i];
    const char* slash = std::strrchr(program, '/');
    argv[i] = const_cast<char*>(slash != nullptr ? slash + 1 : program);
    execv(program, argv + i);
    fail(program);
}
