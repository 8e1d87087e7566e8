// SPDX-License-Identifier: MIT
// Runs a real program for the end-to-end tests: fork, limits, user, exec,
// and its standard output, standard error and exit status back.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

// What goes in front of the program's path on the command line that runs it:
// nothing natively. In a cross build the tests run inside the emulator, and
// the program must be run through it too: exec'ing the emulator (a host
// binary) from inside it starts it on the host, while the kernel cannot start
// the target's binary by itself.
inline std::vector<std::string> launcher() {
#ifdef RLE16_EMULATOR
    return {RLE16_EMULATOR};
#else
    return {};
#endif
}

// An address-space limit (`ulimit -v`) cannot hold for a program built with
// AddressSanitizer, which reserves terabytes of address space up front, nor
// for one run through qemu-user, which accepts the call that sets the limit
// and ignores it (the emulator needs gigabytes of host address space for the
// guest's), so the program would run unconstrained.
#define SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED()                                                 \
    if (test::ADDRESS_SANITIZER) {                                                                 \
        GTEST_SKIP() << "built with AddressSanitizer, which cannot run under ulimit -v";           \
    }                                                                                              \
    if (!test::launcher().empty()) {                                                               \
        GTEST_SKIP() << "run through an emulator, which ignores address-space limits (ulimit -v)"; \
    }

// The programs under test are Windows programs, run under wine by a native
// build configured with RLE16_WINDOWS_PROGRAMS. What Windows lacks is
// skipped, with the reason; what it does otherwise is checked as it does it.
#ifdef RLE16_WINDOWS_PROGRAMS
inline constexpr bool WINDOWS_PROGRAMS = true;
#else
inline constexpr bool WINDOWS_PROGRAMS = false;
#endif
inline constexpr const char* NO_OTHER_USER =
    "Windows programs: wine runs a prefix's programs as its owner only, and Windows has no POSIX permission bits";
inline constexpr const char* NO_FILE_SIZE_LIMIT =
    "Windows programs: Windows has no file size limit (ulimit -f), and past one SIGXFSZ ends wine itself";

#define SKIP_FOR_WINDOWS_PROGRAMS(reason) \
    if (test::WINDOWS_PROGRAMS) {         \
        GTEST_SKIP() << (reason);         \
    }

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;  // exit status, or -signal when killed
    std::string out;
    std::string err;
};

struct Conditions {
    rlim_t address_space = RLIM_INFINITY;  // as `ulimit -v`
    rlim_t file_size = RLIM_INFINITY;      // as `ulimit -f`
    bool unprivileged = false;             // as `nobody` when run by root
    gid_t member_of = 0;                   // as `nobody`, a member of this group too (0: none)
    const char* stdout_path = nullptr;     // standard output goes here (/dev/full, a
                                           // terminal) instead of being captured
    int stdout_fd = -1;                    // or to this descriptor (a pipe)
    const char* stdin_path = "/dev/null";  // standard input comes from here
};

// Runs `program` with `args` in the directory `work`. Its standard input is
// /dev/null unless given; its standard output and error are captured in files in
// `scratch`, which must not lie inside `work`.
inline Outcome run_program(const std::filesystem::path& program_path, const std::vector<std::string>& args,
                           const std::filesystem::path& work, const std::filesystem::path& scratch,
                           const Conditions& when = {}) {
    namespace fs = std::filesystem;
    fs::path program = program_path;
    uid_t uid = 0;
    gid_t gid = 0;
    const bool switch_user = when.unprivileged && geteuid() == 0;
    if (switch_user) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) {
            ADD_FAILURE() << "no user 'nobody' to run as";
            return {};
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        // The build tree may sit below a directory `nobody` cannot enter.
        program = scratch / program_path.filename();
        fs::copy_file(program_path, program, fs::copy_options::overwrite_existing);
        fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    std::vector<std::string> argv_text = launcher();
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const bool capture = when.stdout_path == nullptr && when.stdout_fd < 0;
    const std::string out_path = when.stdout_path == nullptr ? (scratch / "stdout").string() : when.stdout_path;
    const std::string err_path = (scratch / "stderr").string();
    const int out_flags = when.stdout_path == nullptr ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_NOCTTY;

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = when.stdout_fd >= 0 ? when.stdout_fd : ::open(out_path.c_str(), out_flags, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open(when.stdin_path, O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(work.c_str()) != 0) {
            _exit(126);
        }
        const rlimit as{when.address_space, when.address_space};
        const rlimit fsize{when.file_size, when.file_size};
        if (setrlimit(RLIMIT_AS, &as) != 0 || setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
            _exit(126);
        }
        // As a shell leaves it after `ulimit -f`: a write past the limit
        // kills the program unless the program itself ignores the signal.
        signal(SIGXFSZ, SIG_DFL);
        const gid_t groups[] = {when.member_of};
        if (switch_user && (setgroups(when.member_of != 0 ? 1 : 0, groups) != 0 || setgid(gid) != 0 ||
                            setuid(uid) != 0)) {
            _exit(126);
        }
        // The one place a program is started.
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "could not run " << program;
        return outcome;
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (capture) {
        outcome.out = read_text(out_path);
    }
    outcome.err = read_text(err_path);
    return outcome;
}

// A test that runs programs in a fresh directory of its own: `work_` is the
// programs' current directory, `root_` holds it and what the runner captures.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rle16-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        work_ = root_ / "work";
        std::filesystem::create_directory(work_);
    }

    void TearDown() override {
        namespace fs = std::filesystem;
        // Put back permissions a test took away, so everything can go.
        for (const auto& entry :
             fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied)) {
            if (entry.is_directory() && !entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            }
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::filesystem::path at(const std::string& name) const { return work_ / name; }

    void put(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(at(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }

    // A file of `size` zero bytes that takes no disk space.
    void put_sparse(const std::string& name, off_t size) const {
        const int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
    }

    Bytes get(const std::string& name) const {
        const std::string content = read_text(at(name));
        return Bytes(content.begin(), content.end());
    }

    Outcome run_in_work(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const Conditions& when = {}) const {
        return run_program(program, args, work_, root_, when);
    }

    std::filesystem::path root_, work_;
};

}  // namespace test
