// SPDX-License-Identifier: MIT
// img2rle16 - turns PNG, JPEG and BMP pictures into firmware assets: each
// picture's pixels in RGB565, rows from the top, encoded by rle_encode, and
// written as a C source and header holding the stream and an rle_image
// descriptor (or as the bare stream).
//
//   img2rle16 [options] IMAGE...
//
// Unix conventions: the summary to standard output, messages to standard
// error prefixed "img2rle16: ", exit 0 when every picture was converted, 1
// when any failed (the others are still converted), 2 for a usage error
// (nothing converted). Names are checked before anything is read, and each
// picture's files are written to temporary files and renamed into place
// together, so a picture that fails leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/asset.h"
#include "cli/fd.h"
#include "cli/messages.h"
#include "cli/picture.h"
#include "cli/rgb565.h"
#include "rle/rle.h"

namespace {

#ifndef RLE16_VERSION
#error "RLE16_VERSION (the package version) must be defined by the build"
#endif

using namespace img2rle16;
namespace msg = img2rle16_messages;

constexpr int EXIT_USAGE = 2;
constexpr const char* HELP =
    "Turns each PNG, JPEG or BMP picture into a firmware asset: its pixels in\n"
    "RGB565, rows from the top, as an rle16 block stream in NAME.c with an\n"
    "rle_image descriptor NAME declared in NAME.h. NAME comes from the file's\n"
    "name. A summary of each picture goes to standard output.\n"
    "\n"
    "  -o, --output=DIR     write into DIR, made if need be (default: the\n"
    "                       current directory)\n"
    "  --format=c|rle       c: NAME.c and NAME.h (the default); rle: NAME.rle,\n"
    "                       the bare stream\n"
    "  --name=NAME          the C name of the one picture given\n"
    "  --section=SECTION    put the stream's array in this linker section\n"
    "  --align=N            align the stream's array to N bytes (a power of 2)\n"
    "  --progmem            on AVR, keep the stream (and marks) in program memory\n"
    "                       (PROGMEM)\n"
    "  --marks=ROWS         a mark every ROWS rows, where rle_image_draw starts\n"
    "                       (default: 16 for pictures over 64 rows high, else\n"
    "                       none; 0: none)\n"
    "  --dither=none|ordered|diffusion\n"
    "                       smooth gradients at the cost of runs (default none:\n"
    "                       each colour rounded to the nearest)\n"
    "  --background=RRGGBB  the colour behind transparent pixels (default 000000)\n"
    "  --preview            also write NAME.preview.png, the picture as the\n"
    "                       panel shows it\n"
    "  --help               print this help\n"
    "  --version            print the version\n";

enum class Format { c, rle };

struct Options {
    std::string output = ".";
    Format format = Format::c;
    std::string name;
    std::string section;
    std::uint32_t align = 0;
    Dither dither = Dither::none;
    Rgb background;
    bool preview = false;
    bool progmem = false;
    // Rows from one mark to the next; -1: by the picture's height.
    long marks = -1;
    std::vector<std::string> images;
};

// Without --marks: a mark every 16 rows for pictures over 64 rows high, a
// few bytes for a draw from any row at the cost of at most 15 rows passed
// over; none for small pictures, drawn quickly from the top.
constexpr std::uint32_t DEFAULT_MARK_ROWS = 16;
constexpr std::uint32_t MARKED_FROM_HEIGHT = 65;

// --- Arguments ---------------------------------------------------------------

// Standard output must take what was printed: a full disk is a failure too.
bool flush_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, msg::WRITE_ERROR, std::strerror(errno));
        return false;
    }
    return true;
}

int usage_error(const char* message, const char* a = "", const char* b = "") {
    std::fprintf(stderr, message, a, b);
    std::fputs(msg::USAGE, stderr);
    return EXIT_USAGE;
}

bool parse_background(std::string_view text, Rgb& colour) {
    if (!text.empty() && text[0] == '#') {
        text.remove_prefix(1);
    }
    if (text.size() != 6) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    colour = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value)};
    return true;
}

// A power of two from 1 to 4096.
bool parse_align(std::string_view text, std::uint32_t& align) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    align = value;
    return value != 0 && value <= 4096 && (value & (value - 1)) == 0;
}

// Rows between marks: 0 (none) to 65535, the descriptor's mark_rows.
bool parse_marks(std::string_view text, long& rows) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    rows = std::stol(std::string(text));
    return rows <= 65535;
}

// What a linker takes as a section name, and nothing that would end the C
// string it is written in.
bool parse_section(std::string_view text) {
    return !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   "0123456789_.$") == std::string_view::npos;
}

// Fills `options`; returns -1 to go on, or the exit status (help, version,
// usage error).
int parse_arguments(int argc, char** argv, Options& options) {
    bool more_options = true;
    bool have_name = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!more_options || arg.size() < 2 || arg[0] != '-') {
            options.images.push_back(arg);
            continue;
        }
        if (arg == "--") {
            more_options = false;
            continue;
        }
        if (arg == "--help" || arg == "--version") {
            if (arg == "--help") {
                std::fputs(msg::USAGE, stdout);
                std::fputs(HELP, stdout);
            } else {
                std::printf(msg::VERSION, RLE16_VERSION);
            }
            return flush_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        if (arg == "--preview" || arg == "--progmem") {
            (arg == "--preview" ? options.preview : options.progmem) = true;
            continue;
        }
        // The options with a value: --option=VALUE, --option VALUE, -o DIR, -oDIR.
        std::string option = arg;
        std::string value;
        bool has_value = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            option = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            has_value = true;
        } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2) {
            option = "-o";
            value = arg.substr(2);
            has_value = true;
        }
        static const char* const WITH_VALUE[] = {"-o",      "--output",   "--format", "--name", "--section",
                                                 "--align", "--dither", "--background", "--marks"};
        if (std::find_if(std::begin(WITH_VALUE), std::end(WITH_VALUE),
                         [&](const char* known) { return option == known; }) == std::end(WITH_VALUE)) {
            return usage_error(msg::UNKNOWN_OPTION, arg.c_str());
        }
        if (!has_value) {
            if (i + 1 == argc) {
                return usage_error(msg::MISSING_VALUE, option.c_str());
            }
            value = argv[++i];
        }
        bool good = true;
        if (option == "-o" || option == "--output") {
            options.output = value;
            good = !value.empty();
        } else if (option == "--format") {
            good = value == "c" || value == "rle";
            options.format = value == "rle" ? Format::rle : Format::c;
        } else if (option == "--name") {
            if (!is_c_identifier(value)) {
                return usage_error(msg::BAD_NAME, value.c_str());
            }
            options.name = value;
            have_name = true;
        } else if (option == "--section") {
            good = parse_section(value);
            options.section = value;
        } else if (option == "--align") {
            good = parse_align(value, options.align);
        } else if (option == "--marks") {
            good = parse_marks(value, options.marks);
        } else if (option == "--dither") {
            good = value == "none" || value == "ordered" || value == "diffusion";
            options.dither = value == "ordered"     ? Dither::ordered
                             : value == "diffusion" ? Dither::diffusion
                                                    : Dither::none;
        } else {
            good = parse_background(value, options.background);
        }
        if (!good) {
            return usage_error(msg::BAD_VALUE, option.c_str(), value.c_str());
        }
    }
    if (options.images.empty()) {
        return usage_error(msg::NO_IMAGE);
    }
    if (have_name && options.images.size() != 1) {
        return usage_error(msg::NAME_TAKES_ONE);
    }
    if (options.format != Format::c &&
        (!options.section.empty() || options.align != 0 || options.progmem || options.marks >= 0)) {
        return usage_error(msg::C_ONLY, !options.section.empty() ? "--section"
                                        : options.align != 0     ? "--align"
                                        : options.progmem        ? "--progmem"
                                                                 : "--marks");
    }
    return -1;
}

// Each picture's C name, checked before anything is read: every one an
// identifier, no two the same. Returns -1 to go on, or the exit status.
int name_pictures(const Options& options, std::vector<std::string>& names) {
    std::map<std::string, std::string> taken;  // name -> its picture
    for (const std::string& image : options.images) {
        const std::string name = options.name.empty() ? name_from_file(image) : options.name;
        if (!is_c_identifier(name)) {
            std::fprintf(stderr, msg::BAD_FILE_NAME, image.c_str(), name.c_str());
            std::fputs(msg::USAGE, stderr);
            return EXIT_USAGE;
        }
        if (const auto other = taken.find(name); other != taken.end()) {
            std::fprintf(stderr, msg::NAME_CLASH, other->second.c_str(), image.c_str(), name.c_str());
            std::fputs(msg::USAGE, stderr);
            return EXIT_USAGE;
        }
        taken.emplace(name, image);
        names.push_back(name);
    }
    return -1;
}

// --- Files -------------------------------------------------------------------

using rle16_files::Fd;

void report(const std::string& file, const std::string& why) {
    std::fprintf(stderr, msg::FILE_ERROR, file.c_str(), why.c_str());
}

// `path` and the folders above it, where missing; false with errno set.
bool make_folder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
        return true;  // there already, or the check that follows reports why not
    }
    const std::size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
    if (slash != std::string::npos && slash != 0 && !make_folder(path.substr(0, slash))) {
        return false;
    }
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// The whole file, or false with errno set.
bool load(const std::string& path, std::vector<std::uint8_t>& bytes) {
    const Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        try {
            bytes.insert(bytes.end(), chunk, chunk + got);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return false;
        }
    }
}

// A file being written: a temporary file in the output folder, renamed
// over its final name by commit, removed if it never gets there.
class PendingFile {
public:
    PendingFile(const std::string& folder, std::string final_path) : final_(std::move(final_path)) {
        temporary_ = folder + "/.img2rle16-XXXXXX";
        fd_ = ::mkstemp(temporary_.data());
        if (fd_ < 0) {
            temporary_.clear();
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    PendingFile(PendingFile&& other) noexcept
        : final_(std::move(other.final_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
        other.temporary_.clear();
        other.fd_ = -1;
    }
    ~PendingFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
    const std::string& path() const { return final_; }

    // The whole content, made readable as a new file would be (mkstemp
    // makes it private) and closed; false with errno set.
    bool write(const void* data, std::size_t size, mode_t mode) {
        if (fd_ < 0) {
            return false;
        }
        const auto* at = static_cast<const std::uint8_t*>(data);
        while (size != 0) {
            const ssize_t put = ::write(fd_, at, size);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0) {
                return false;
            }
            at += put;
            size -= static_cast<std::size_t>(put);
        }
        const int fd = fd_;
        fd_ = -1;
        const bool ok = ::fchmod(fd, mode) == 0;
        return ::close(fd) == 0 && ok;
    }
    bool commit() {
        if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
            return false;
        }
        temporary_.clear();
        return true;
    }

private:
    std::string final_;
    std::string temporary_;
    int fd_ = -1;
};

// The picture as the panel shows it, as an 8-bit RGB PNG in memory.
bool preview_png(const std::vector<std::uint8_t>& rgb565, std::uint32_t width, std::uint32_t height,
                 std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> rgb(3 * rgb565.size() / 2);
    for (std::size_t i = 0, o = 0; i < rgb565.size(); i += 2, o += 3) {
        const unsigned v = rgb565[i] | static_cast<unsigned>(rgb565[i + 1]) << 8;
        rgb[o] = widen_level(v >> 11, 5);
        rgb[o + 1] = widen_level((v >> 5) & 0x3F, 6);
        rgb[o + 2] = widen_level(v & 0x1F, 5);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    png.resize(size);
    const bool ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    png.resize(size);
    png_image_free(&image);
    return ok;
}

// --- Converting --------------------------------------------------------------

struct Totals {
    std::uint64_t pictures = 0, pixels = 0, bytes = 0;
};

double percent(std::uint64_t part, std::uint64_t whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The stream of these pixels, or why not.
std::string encode(const std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& stream) {
    const std::size_t n = pixels.size() / 2;
    try {
        stream.resize(encoded_bound(n));
    } catch (const std::exception&) {  // bad_alloc, or length_error past the address space
        return std::strerror(ENOMEM);
    }
    stream.resize(rle_encode(n, pixels.data(), stream.data()));
    if (stream.size() > UINT32_MAX) {
        return formatted(msg::STREAM_TOO_LARGE, static_cast<std::uint64_t>(stream.size()));
    }
    return {};
}

// One picture, from its file to its files; false once reported.
bool convert(const Options& options, const std::string& image, const std::string& name, mode_t mode,
             Totals& totals) {
    std::vector<std::uint8_t> file;
    if (!load(image, file)) {
        report(image, std::strerror(errno));
        return false;
    }
    Picture picture;
    std::string refused = read_picture(file, picture);
    file = {};
    std::vector<std::uint8_t> pixels, stream, plain;
    try {
        if (refused.empty()) {
            pixels = to_rgb565(picture, options.background, options.dither);
            if (options.dither != Dither::none) {
                refused = encode(to_rgb565(picture, options.background, Dither::none), plain);
            }
        }
    } catch (const std::bad_alloc&) {
        refused = std::strerror(ENOMEM);
    }
    const std::uint32_t width = picture.width;
    const std::uint32_t height = picture.height;
    picture = {};
    if (refused.empty()) {
        refused = encode(pixels, stream);
    }
    if (!refused.empty()) {
        report(image, refused);
        return false;
    }

    // What to write: each file's name and bytes.
    const std::string base = options.output + "/" + name;
    std::vector<std::pair<std::string, std::string>> files;
    const std::uint32_t mark_rows =
        options.format != Format::c ? 0
        : options.marks >= 0        ? static_cast<std::uint32_t>(options.marks)
        : height >= MARKED_FROM_HEIGHT ? DEFAULT_MARK_ROWS
                                       : 0;
    std::vector<rle_mark> marks(mark_rows != 0 ? (height + mark_rows - 1) / mark_rows : 0);
    // The stream was just made, and is under 4 GiB: the marks' offsets fit.
    rle_mark_rows(stream.data(), stream.size(), width, mark_rows, marks.data(), marks.size());
    const Asset asset{name,          image,         width,           height, stream, options.section,
                      options.align, options.progmem, marks, static_cast<std::uint16_t>(mark_rows)};
    if (options.format == Format::c) {
        files.emplace_back(base + ".h", c_header(asset));
        files.emplace_back(base + ".c", c_source(asset));
    } else {
        files.emplace_back(base + ".rle", std::string(stream.begin(), stream.end()));
    }
    if (options.preview) {
        std::vector<std::uint8_t> png;
        if (!preview_png(pixels, width, height, png)) {
            report(base + ".preview.png", std::strerror(ENOMEM));
            return false;
        }
        files.emplace_back(base + ".preview.png", std::string(png.begin(), png.end()));
    }
    std::vector<PendingFile> pending;
    pending.reserve(files.size());
    for (const auto& [path, bytes] : files) {
        pending.emplace_back(options.output, path);
        if (!pending.back().write(bytes.data(), bytes.size(), mode)) {
            report(path, std::strerror(errno));
            return false;
        }
    }
    for (PendingFile& done : pending) {
        if (!done.commit()) {
            report(done.path(), std::strerror(errno));
            return false;
        }
    }

    const std::uint64_t count = pixels.size() / 2;
    const std::uint64_t bytes = stream.size();
    // The marks as a 32- or 64-bit core holds them (an AVR's take 5 bytes).
    const std::uint64_t mark_count = marks.size(), mark_bytes = 8 * mark_count;
    if (options.dither == Dither::none && marks.empty()) {
        std::printf(msg::SUMMARY, image.c_str(), width, height, count, bytes, percent(bytes, 2 * count), 2 * count);
    } else if (options.dither == Dither::none) {
        std::printf(msg::SUMMARY_MARKS, image.c_str(), width, height, count, bytes, percent(bytes, 2 * count),
                    2 * count, mark_count, mark_bytes);
    } else if (marks.empty()) {
        std::printf(msg::SUMMARY_DITHERED, image.c_str(), width, height, count, bytes, percent(bytes, 2 * count),
                    2 * count, static_cast<std::uint64_t>(plain.size()));
    } else {
        std::printf(msg::SUMMARY_DITHERED_MARKS, image.c_str(), width, height, count, bytes,
                    percent(bytes, 2 * count), 2 * count, static_cast<std::uint64_t>(plain.size()), mark_count,
                    mark_bytes);
    }
    ++totals.pictures;
    totals.pixels += count;
    totals.bytes += stream.size();
    return true;
}

int run(int argc, char** argv) {
    Options options;
    if (const int status = parse_arguments(argc, argv, options); status >= 0) {
        return status;
    }
    std::vector<std::string> names;
    if (const int status = name_pictures(options, names); status >= 0) {
        return status;
    }
    // The folder is made if need be (as mkdir -p), and must take new files,
    // before any picture is read.
    if (!make_folder(options.output)) {
        report(options.output, std::strerror(errno));
        return EXIT_FAILURE;
    }
    struct stat st {};
    const int unusable = ::stat(options.output.c_str(), &st) != 0 ? errno
                         : !S_ISDIR(st.st_mode)                  ? ENOTDIR
                         : ::access(options.output.c_str(), W_OK | X_OK) != 0 ? errno
                                                                          : 0;
    if (unusable != 0) {
        report(options.output, std::strerror(unusable));
        return EXIT_FAILURE;
    }
    // New files get the permissions the umask leaves of 0666.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;

    bool all = true;
    Totals totals;
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        all = convert(options, options.images[i], names[i], mode, totals) && all;
    }
    if (options.images.size() > 1 && totals.pictures != 0) {
        std::printf(msg::TOTAL, totals.pictures, totals.pixels, totals.bytes,
                    percent(totals.bytes, 2 * totals.pixels), 2 * totals.pixels);
    }
    return flush_stdout() && all ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write fails and is reported,
    // instead of the signal ending the program with files half-written.
    signal(SIGXFSZ, SIG_IGN);
    return run(argc, argv);
}
