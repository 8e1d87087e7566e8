// SPDX-License-Identifier: MIT
// The C source and header of a picture: C99, clean under -Wall -Wextra
// -pedantic, needing only rle/rle.h.
#include "convert/c_text.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "cli/messages.h"

namespace img2rle16 {
namespace {

// The keywords of C99 to C23, and those of C++ (a firmware project may
// compile the asset as C++).
constexpr std::array<std::string_view, 104> KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char16_t", "char32_t", "char8_t", "class", "co_await", "co_return", "co_yield", "compl", "concept",
    "const", "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not",
    "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "restrict", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
    "try", "typedef", "typeid", "typename", "typeof", "typeof_unqual", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq", "_Alignas", "_Alignof", "_Atomic",
    "_Bool", "_Complex", "_Generic", "_Imaginary", "_Noreturn"};

// What a firmware project's C or C++ already declares or includes, that a
// picture's descriptor, its macros or its header (NAME.h, on a file system
// that does not tell case apart too) would collide with or hide: the C
// library's functions, objects and macros (C99 to C23), the POSIX calls and
// objects firmware libraries commonly offer, and the standard headers', C's
// and POSIX's, with the Arduino core's, names. Sorted, for a binary search.
constexpr std::string_view LIBRARY_NAMES[] = {
    "BUFSIZ", "CHAR_BIT", "CHAR_MAX", "CHAR_MIN", "CLOCKS_PER_SEC", "DBL_MAX", "DBL_MIN", "EDOM", "EILSEQ",
    "EOF", "ERANGE", "EXIT_FAILURE", "EXIT_SUCCESS", "FILENAME_MAX", "FLT_MAX", "FLT_MIN", "FOPEN_MAX",
    "HUGE_VAL", "INFINITY", "INT_MAX", "INT_MIN", "LC_ALL", "LLONG_MAX", "LLONG_MIN", "LONG_MAX", "LONG_MIN",
    "L_tmpnam", "MB_CUR_MAX", "MB_LEN_MAX", "NAN", "RAND_MAX", "SCHAR_MAX", "SCHAR_MIN", "SEEK_CUR",
    "SEEK_END", "SEEK_SET", "SHRT_MAX", "SHRT_MIN", "SIGABRT", "SIGFPE", "SIGILL", "SIGINT", "SIGSEGV",
    "SIGTERM", "SIG_DFL", "SIG_ERR", "SIG_IGN", "TMP_MAX", "UCHAR_MAX", "UINT_MAX", "ULLONG_MAX", "ULONG_MAX",
    "USHRT_MAX", "abort", "abs", "accept", "access", "acos", "acosh", "alarm", "aligned_alloc", "asctime",
    "asin", "asinh", "assert", "at_quick_exit", "atan", "atan2", "atanh", "atexit", "atof", "atoi", "atol",
    "atoll", "basename", "bind", "bsearch", "btowc", "bzero", "c16rtomb", "c32rtomb", "calloc", "cbrt", "ceil",
    "chdir", "chmod", "chown", "clearerr", "clock", "close", "closedir", "complex", "connect", "copysign", "cos",
    "cosh", "creat", "ctime", "difftime", "dirname", "div", "dup", "dup2", "environ", "erf", "erfc", "errno",
    "execl", "execv", "execve", "execvp", "exit", "exp", "exp2", "expm1", "fabs", "fchmod", "fclose", "fcntl",
    "fdim", "fdopen", "feof", "ferror", "fflush", "ffs", "fgetc", "fgetpos", "fgets", "fileno", "floor", "fma",
    "fmax", "fmin", "fmod", "fopen", "fork", "fprintf", "fputc", "fputs", "fread", "free", "freopen", "frexp",
    "fscanf", "fseek", "fsetpos", "fstat", "fsync", "ftell", "ftruncate", "fwrite", "getc", "getchar", "getcwd",
    "getenv", "getopt", "getpid", "gets", "gettimeofday", "gmtime", "htonl", "htons", "hypot", "ilogb",
    "imaxabs", "imaxdiv", "index", "ioctl", "isalnum", "isalpha", "isatty", "isblank", "iscntrl", "isdigit",
    "isfinite", "isgraph", "isinf", "islower", "isnan", "isnormal", "isprint", "ispunct", "isspace", "isupper",
    "isxdigit", "jmp_buf", "kill", "labs", "ldexp", "ldiv", "lgamma", "link", "listen", "llabs", "lldiv",
    "llrint", "llround", "localeconv", "localtime", "log", "log10", "log1p", "log2", "logb", "longjmp",
    "lrint", "lround", "lseek", "lstat", "malloc", "mblen", "mbrlen", "mbrtowc", "mbstowcs", "mbtowc",
    "memchr", "memcmp", "memcpy", "memmove", "memset", "mkdir", "mktime", "mmap", "modf", "nanosleep",
    "nearbyint", "nextafter", "ntohl", "ntohs", "offsetof", "open", "opendir", "optarg", "optind", "pause",
    "perror", "pipe", "poll", "pow", "printf", "pthread_create", "putc", "putchar", "puts", "qsort",
    "quick_exit", "raise", "rand", "read", "readdir", "readlink", "realloc", "realpath", "recv", "remainder",
    "remove", "remquo", "rename", "rewind", "rindex", "rint", "rmdir", "round", "sbrk", "scalbln", "scalbn",
    "scanf", "select", "send", "setbuf", "setenv", "setjmp", "setlocale", "setvbuf", "signal", "signbit",
    "sin", "sinh", "sleep", "snprintf", "socket", "sprintf", "sqrt", "srand", "sscanf", "stat", "stderr",
    "stdin", "stdout", "strcat", "strchr", "strcmp", "strcoll", "strcpy", "strcspn", "strdup", "strerror",
    "strftime", "strlen", "strncat", "strncmp", "strncpy", "strndup", "strnlen", "strpbrk", "strrchr",
    "strspn", "strstr", "strtod", "strtof", "strtok", "strtol", "strtold", "strtoll", "strtoul", "strtoull",
    "strxfrm", "symlink", "sync", "sysconf", "system", "tan", "tanh", "tgamma", "time", "timegm", "tmpfile",
    "tmpnam", "tolower", "toupper", "trunc", "truncate", "ungetc", "unlink", "unsetenv", "usleep", "va_arg",
    "va_copy", "va_end", "va_list", "va_start", "vfprintf", "vprintf", "vsnprintf", "vsprintf", "wait",
    "waitpid", "wcscat", "wcschr", "wcscmp", "wcscpy", "wcslen", "wcstombs", "wctomb", "write"};

// The standard headers' names without ".h": C's, POSIX's and the
// Arduino core's, told apart without case (a file system may not).
constexpr std::string_view HEADER_NAMES[] = {
    "aio", "arduino", "arpa", "assert", "complex", "cpio", "ctype", "dirent", "dlfcn", "errno", "fcntl",
    "fenv", "float", "fnmatch", "ftw", "glob", "grp", "iconv", "inttypes", "iso646", "langinfo", "libgen",
    "limits", "locale", "malloc", "math", "memory", "monetary", "mqueue", "ndbm", "netdb", "nl_types", "poll",
    "pthread", "pwd", "regex", "sched", "search", "semaphore", "setjmp", "signal", "spawn", "stdalign",
    "stdarg", "stdatomic", "stdbit", "stdbool", "stdckdint", "stddef", "stdint", "stdio", "stdlib",
    "stdnoreturn", "string", "strings", "stropts", "syslog", "tar", "termios", "tgmath", "threads", "time",
    "trace", "uchar", "ulimit", "unistd", "utime", "utmpx", "wchar", "wctype", "wordexp"};
static_assert(std::is_sorted(std::begin(LIBRARY_NAMES), std::end(LIBRARY_NAMES)) &&
              std::is_sorted(std::begin(HEADER_NAMES), std::end(HEADER_NAMES)));

// Where a path's folders end: Windows takes \ too.
#ifdef _WIN32
constexpr const char* FOLDER_SEPARATORS = "/\\";
#else
constexpr const char* FOLDER_SEPARATORS = "/";
#endif

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The path as the comment shows it: printable ASCII as it stands, any
// other byte, and the * ? \\ that could end the comment or splice its line
// (a trigraph), as \\xNN.
std::string shown_path(std::string_view path) {
    std::string shown;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '*' && c != '?' && c != '\\') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}

std::string comment_line(const Asset& asset, const char* what) {
    const std::string from = asset.source_file == "-" ? "standard input" : shown_path(asset.source_file);
    char size[64];
    std::snprintf(size, sizeof size, "%" PRIu32 "x%" PRIu32, asset.width, asset.height);
    return "/* " + asset.name + what + " - made by img2rle16 from " + from + ":\n   " + size +
           " RGB565 pixels, rows from the top, as an rle16 block stream" +
           (asset.alpha ? ",\n   and their alpha plane, a value a pixel, as a second stream.\n" : ".\n") +
           "   Made by the program: change the picture, not this file. */\n";
}

bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The digits of `text` from `at` on, at least one; false if there are none.
bool skip_digits(std::string_view text, std::size_t& at) {
    const std::size_t from = at;
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at > from;
}

// The names <stdint.h> declares or keeps for itself (C23 7.22, 7.33.14):
// the types [u]intN_t, [u]int_leastN_t, [u]int_fastN_t, [u]intptr_t and
// [u]intmax_t of any N, and the macros of their limits and constants
// ([U]INTN_MAX, _MIN, _WIDTH, _C, ...). A picture named after such a type's
// macro stem (INT8, SIZE) would make NAME_WIDTH one of them.
bool stdint_name(std::string_view name) {
    const bool lower = name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
    std::string_view rest = name;
    if (lower) {
        if (!ends_with(rest, "_t")) {
            return false;
        }
        rest.remove_suffix(2);
        if (starts_with(rest, "u")) {
            rest.remove_prefix(1);
        }
        if (!starts_with(rest, "int")) {
            return false;
        }
        rest.remove_prefix(3);
        if (rest == "ptr" || rest == "max") {
            return true;
        }
        for (const std::string_view kind : {"_least", "_fast"}) {
            if (starts_with(rest, kind)) {
                rest.remove_prefix(kind.size());
            }
        }
        std::size_t at = 0;
        return skip_digits(rest, at) && at == rest.size();
    }
    // The macros: a stem, then nothing or one of the endings.
    for (const std::string_view end : {"_MAX", "_MIN", "_WIDTH", "_C"}) {
        if (ends_with(rest, end)) {
            rest.remove_suffix(end.size());
            break;
        }
    }
    for (const std::string_view stem : {"PTRDIFF", "SIG_ATOMIC", "SIZE", "WCHAR", "WINT", "INTPTR", "UINTPTR",
                                        "INTMAX", "UINTMAX"}) {
        if (rest == stem) {
            return true;
        }
    }
    if (starts_with(rest, "U")) {
        rest.remove_prefix(1);
    }
    if (!starts_with(rest, "INT")) {
        return false;
    }
    rest.remove_prefix(3);
    for (const std::string_view kind : {"_LEAST", "_FAST"}) {
        if (starts_with(rest, kind)) {
            rest.remove_prefix(kind.size());
        }
    }
    std::size_t at = 0;
    return skip_digits(rest, at) && at == rest.size();
}

char fold_case(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The code point `text` starts with, in UTF-8: its length in bytes, or 0
// for a byte that does not start one (or an overlong or surrogate form).
std::size_t utf8_point(std::string_view text, std::uint32_t& point) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(0);
    std::size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3
                         : (first & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    point = length == 1 ? first : first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        point = point << 6 | (byte(i) & 0x3F);
    }
    constexpr std::uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < LEAST[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

const char* name_taken(std::string_view name) {
    namespace msg = img2rle16_messages;
    if (name.empty()) {
        return nullptr;
    }
    if (name[0] == '_' || name.find("__") != std::string_view::npos) {
        return msg::COMPILER_NAME;
    }
    if (name.back() == '_') {
        return msg::TRAILING_NAME;
    }
    if (name.size() > MAX_NAME) {
        return msg::LONG_NAME;
    }
    if (std::find(KEYWORDS.begin(), KEYWORDS.end(), name) != KEYWORDS.end()) {
        return msg::KEYWORD_NAME;
    }
    if (name == "main") {
        return msg::MAIN_NAME;
    }
    if (name == "std") {
        return msg::STD_NAME;
    }
    if (starts_with(name, "rle_") || starts_with(name, "RLE_") || starts_with(name, "RLE16_") ||
        name == "encoded_bound" || name == "blocks_needed" || name == "END_MARKER" || name == "MAX_BLOCK_COUNT" ||
        name == "REPEAT_FLAG") {
        return msg::RLE_H_NAME;
    }
    if (stdint_name(name)) {
        return msg::STDINT_NAME;
    }
    for (const std::string_view taken : {"NULL", "offsetof", "size_t", "ptrdiff_t", "max_align_t", "nullptr_t",
                                         "unreachable"}) {
        if (name == taken) {
            return msg::STDDEF_NAME;
        }
    }
    if (std::binary_search(std::begin(LIBRARY_NAMES), std::end(LIBRARY_NAMES), name)) {
        return msg::LIBRARY_NAME;
    }
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return fold_case(c); });
    if (std::binary_search(std::begin(HEADER_NAMES), std::end(HEADER_NAMES), lower)) {
        return msg::HEADER_NAME;
    }
    return nullptr;
}

bool is_c_identifier(std::string_view name) {
    if (name.empty() || !is_letter(name[0])) {
        return false;
    }
    if (!std::all_of(name.begin(), name.end(), [](char c) { return is_letter(c) || is_digit(c); })) {
        return false;
    }
    return std::find(KEYWORDS.begin(), KEYWORDS.end(), name) == KEYWORDS.end();
}

std::string name_from_file(std::string_view path) {
    const std::size_t slash = path.find_last_of(FOLDER_SEPARATORS);
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (const std::size_t dot = base.find_last_of('.'); dot != std::string_view::npos && dot != 0) {
        base = base.substr(0, dot);
    }
    std::string name;
    const auto add = [&](std::string_view part) {
        if (part[0] == '_' && !name.empty() && name.back() == '_') {
            part.remove_prefix(1);
        }
        name += part;
    };
    for (std::size_t at = 0; at < base.size();) {
        const char c = base[at];
        if (is_letter(c) || is_digit(c)) {
            add({&base[at], 1});
            ++at;
            continue;
        }
        // A letter of another script keeps its code point; a byte that
        // is not UTF-8 its value.
        std::uint32_t point = 0;
        const std::size_t length = utf8_point(base.substr(at), point);
        char spelled[16];
        if (length == 0) {
            std::snprintf(spelled, sizeof spelled, "_x%02X_", static_cast<unsigned>(static_cast<unsigned char>(c)));
            add(spelled);
            ++at;
        } else if (point >= 0x80) {
            std::snprintf(spelled, sizeof spelled, point > 0xFFFF ? "_U%08" PRIX32 "_" : "_u%04" PRIX32 "_", point);
            add(spelled);
            at += length;
        } else {
            add("_");
            ++at;
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    if (name.empty()) {
        return "img";
    }
    if (name[0] == '_') {
        name.insert(0, "img");
    } else if (!is_letter(name[0]) || !is_c_identifier(name) || name_taken(name) != nullptr) {
        // A keyword, or a name the C library or a header has, as a leading
        // digit: made one by the same prefix.
        name.insert(0, "img_");
    }
    return name;
}

// NAME.h's macros: its guard, its size.
constexpr std::string_view HEADER_MACROS[] = {"_RLE16_IMAGE_H", "_WIDTH", "_HEIGHT", "_HAS_ALPHA"};

std::span<const std::string_view> header_macro_suffixes() {
    return HEADER_MACROS;
}

std::string c_header(const Asset& asset) {
    std::string guard = asset.name;
    guard += HEADER_MACROS[0];
    return comment_line(asset, ".h") + "#ifndef " + guard + "\n#define " + guard +
           "\n\n#include \"rle/rle.h\"\n\n"
           "/* Its size as constants, for buffers: " + asset.name + ".width and .height hold the same. */\n"
           "#define " + asset.name + std::string(HEADER_MACROS[1]) + " " + std::to_string(asset.width) + "\n"
           "#define " + asset.name + std::string(HEADER_MACROS[2]) + " " + std::to_string(asset.height) + "\n\n" +
           (!asset.alpha ? ""
                         : "/* It has an alpha plane: rle_image_draw blends it into the line given. */\n"
                           "#define " + asset.name + std::string(HEADER_MACROS[3]) + " 1\n\n") +
           (!asset.progmem ? ""
            : asset.marks.empty()
                ? "/* On AVR the stream is in program memory (PROGMEM): read it with memcpy_P\n"
                  "   or pgm_read_byte, a piece at a time, not straight from .stream. */\n"
                : "/* On AVR the stream and the marks are in program memory (PROGMEM): read\n"
                  "   them with memcpy_P or pgm_read_byte, the stream a piece at a time, not\n"
                  "   straight from .stream and .marks. */\n") +
           "extern const rle_image " + asset.name + ";\n\n#endif\n";
}

namespace {

// "static const uint8_t NAME[N] ... = {" and the bytes, sixteen a line, to
// `put` in large pieces; then "\n};\n\n".
bool put_byte_array(const Asset& asset, const std::string& array, std::span<const std::uint8_t> bytes,
                    const Put& put) {
    const auto put_text = [&](const std::string& text) {
        return put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    std::string text = "static const uint8_t " + array + "[" + std::to_string(bytes.size()) + "]";
    if (asset.progmem) {
        text += " " + asset.name + "_IN_FLASH";
    }
    if (!asset.section.empty() || asset.align != 0) {
        text += "\n    __attribute__((";
        if (!asset.section.empty()) {
            text += "section(\"" + asset.section + "\")";
        }
        if (asset.align != 0) {
            text += std::string(asset.section.empty() ? "" : ", ") + "aligned(" + std::to_string(asset.align) + ")";
        }
        text += "))";
    }
    text += " = {";
    if (!put_text(text)) {
        return false;
    }
    // Sixteen bytes a line, "\n    0x12, 0x34, ...": each line "\n   " and
    // then " 0xNN," a byte, copied from a table into a large buffer.
    static constexpr char HEX[] = "0123456789abcdef";
    static const auto entries = [] {
        std::array<std::array<char, 6>, 256> table{};
        for (std::size_t b = 0; b < 256; ++b) {
            table[b] = {' ', '0', 'x', HEX[b >> 4], HEX[b & 15], ','};
        }
        return table;
    }();
    constexpr std::size_t LINE = 4 + 16 * 6;
    constexpr std::size_t LINES_A_PIECE = 8192;
    // No larger than the stream needs: a small picture's text is small.
    std::vector<std::uint8_t> piece(LINE * std::min(LINES_A_PIECE, (bytes.size() + 15) / 16));
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint8_t* out = piece.data();
        for (std::size_t line = 0; line < LINES_A_PIECE && at < bytes.size(); ++line) {
            std::memcpy(out, "\n   ", 4);
            out += 4;
            const std::size_t end = std::min(at + 16, bytes.size());
            for (; at < end; ++at, out += 6) {
                std::memcpy(out, entries[bytes[at]].data(), 6);
            }
        }
        if (!put({piece.data(), static_cast<std::size_t>(out - piece.data())})) {
            return false;
        }
    }
    return put_text("\n};\n\n");
}

// The marks as an array named `array` (none: nothing, and "NULL" names
// them).
std::string marks_array(const Asset& asset, const std::string& array, std::span<const rle_mark> marks) {
    if (marks.empty()) {
        return {};
    }
    std::string text = "static const rle_mark " + array + "[" + std::to_string(marks.size()) + "]" +
                       (asset.progmem ? " " + asset.name + "_IN_FLASH" : "") + " = {";
    char mark[32];
    for (std::size_t i = 0; i < marks.size(); ++i) {
        std::snprintf(mark, sizeof mark, "{%" PRIu32 "u, %u},", marks[i].offset, static_cast<unsigned>(marks[i].into));
        text += i % 6 == 0 ? "\n    " : " ";
        text += mark;
    }
    return text + "\n};\n\n";
}

}  // namespace

bool write_c_source(const Asset& asset, const Put& put) {
    const auto put_text = [&](const std::string& text) {
        return put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    std::string text = comment_line(asset, ".c") + "#include \"" + asset.name + ".h\"\n\n";
    if (asset.progmem) {
        // AVR reads data from RAM unless told otherwise; every other core
        // reads flash like RAM.
        text += "#if defined(__AVR__)\n#include <avr/pgmspace.h>\n#define " + asset.name +
                "_IN_FLASH PROGMEM\n#else\n#define " + asset.name + "_IN_FLASH\n#endif\n\n";
    }
    if (!put_text(text) || !put_byte_array(asset, asset.name + "_stream", asset.stream, put)) {
        return false;
    }
    // Where rows begin: rle_image_draw starts from them.
    const std::string marks = asset.marks.empty() ? "NULL" : asset.name + "_marks";
    std::string tail = marks_array(asset, marks, asset.marks);
    std::string alpha = "NULL";
    if (asset.alpha) {
        // The alpha plane: its stream, its marks at the same rows, and how
        // a picture with one is drawn.
        const std::string alpha_marks = asset.alpha_marks.empty() ? "NULL" : asset.name + "_alpha_marks";
        if (!put_text(tail) || !put_byte_array(asset, asset.name + "_alpha_stream", asset.alpha_stream, put)) {
            return false;
        }
        alpha = "&" + asset.name + "_alpha";
        tail = marks_array(asset, alpha_marks, asset.alpha_marks) + "static const rle_alpha " + asset.name +
               "_alpha = {" + std::to_string(asset.alpha_stream.size()) + ", " + asset.name + "_alpha_stream, " +
               alpha_marks + ", rle_image_draw_alpha};\n\n";
    }
    tail += "const rle_image " + asset.name + " = {" + std::to_string(asset.width) + ", " +
            std::to_string(asset.height) + ", " + std::to_string(asset.stream.size()) + ", " + asset.name +
            "_stream, " + marks + ", " + std::to_string(asset.marks.empty() ? 0 : asset.mark_rows) + ", " + alpha +
            "};\n";
    return put_text(tail);
}

std::string c_source(const Asset& asset) {
    std::string text;
    write_c_source(asset, [&](std::span<const std::uint8_t> bytes) {
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    });
    return text;
}

}  // namespace img2rle16
