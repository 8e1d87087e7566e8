// SPDX-License-Identifier: MIT
// The options of options.h: parsing, their rules, the help text, the
// page's list and the command line shown for a picture, all from the one
// table.
#include "convert/options.h"

#include <algorithm>
#include <map>

#include "cli/messages.h"
#include "convert/c_text.h"
#include "convert/option_values.h"
#include "convert/orientation.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// The help's columns: an option's text starts at TEXT_COLUMN, on the next
// line when its name leaves fewer than two spaces before it.
constexpr std::size_t TEXT_COLUMN = 23;

constexpr const char* HELP_INTRO =
    "Turns each PNG, JPEG, BMP, GIF or WebP picture into a firmware asset: its\n"
    "pixels in RGB565, rows from the top, as an rle16 block stream in NAME.c\n"
    "with an rle_image descriptor NAME declared in NAME.h. NAME comes from the\n"
    "file's name. A summary of each picture goes to standard output.\n"
    "\n";

// Searches OPTION_TABLE from the top and returns the first row whose long name, or non-empty short
// name, equals `name`; nullptr when no row matches. parse_arguments calls it once for a
// two-character prefix such as "-o" and once for the option it settles on.
const OptionRow* find_option(std::string_view name) {
    for (const OptionRow& entry : OPTION_TABLE) {
        if (name == entry.long_name || (!entry.short_name.empty() && name == entry.short_name)) {
            return &entry;
        }
    }
    return nullptr;
}

// Whether name_taken's reason is that the name is a keyword (the texts
// compared: a literal's address may differ from one file to another).
bool is_keyword_reason(const char* reason) {
    // A null reason means name_taken found nothing, so it is not a keyword reason.
    return reason != nullptr && std::string_view(reason) == msg::KEYWORD_NAME;
}

// Fills `format` with `a` and `b` through formatted; a message with fewer slots leaves the
// defaults unused.
std::string line(const char* format, const std::string& a = "", const std::string& b = "") {
    return formatted(format, a.c_str(), b.c_str());
}

// Rows between marks: 0 (none) to 65535, the descriptor's mark_rows.
bool parse_marks(std::string_view text, long& rows) {
    // Five digits at most keeps std::stol well within range, so only 65535 needs checking: "70000"
    // is stored in `rows` but returns false.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    rows = std::stol(std::string(text));
    return rows <= 65535;
}

// WIDTHxHEIGHT, each side 1 to MAX_SIDE: "" or the usage error's message.
std::string parse_size(const std::string& option, const std::string& text, Size& size) {
    // Splits at the first 'x', so "3x4x5" has a second part "4x5" and is refused as BAD_SIZE, as
    // are "x5" and "12x".
    const std::string_view whole = text;
    const std::size_t x = whole.find('x');
    if (x == std::string_view::npos) {
        return line(msg::BAD_SIZE, option, text);
    }
    std::uint32_t sides[2] = {};
    const std::string_view parts[2] = {whole.substr(0, x), whole.substr(x + 1)};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || parts[i].find_first_not_of("0123456789") != std::string_view::npos) {
            return line(msg::BAD_SIZE, option, text);
        }
        for (const char digit : parts[i]) {
            // Each side is clamped at MAX_SIDE + 1 after every digit, so a long run of digits
            // cannot wrap around. Once a side is over it stays just over and is reported as
            // SIZE_OVER rather than as some small wrapped size.
            sides[i] = std::min<std::uint32_t>(sides[i] * 10 + static_cast<std::uint32_t>(digit - '0'), MAX_SIDE + 1);
        }
    }
    // `size` is written before it is judged; a zero side gets NO_SIZE ahead of SIZE_OVER, so
    // "0x99999999" reports the zero.
    size = {sides[0], sides[1]};
    if (size.width == 0 || size.height == 0) {
        return line(msg::NO_SIZE, option, text);
    }
    if (size.width > MAX_SIDE || size.height > MAX_SIDE) {
        return line(msg::SIZE_OVER, option, text);
    }
    return {};
}

bool parse_use(std::string_view text, bool& use) {
    // "use" gives true, and "ignore" or anything else gives false; only the return value tells the
    // two failures apart.
    use = text == "use";
    return text == "use" || text == "ignore";
}

// The value of one option into `options`: "" or the usage error's message.
std::string take_value(OptionId id, const std::string& option, const std::string& value, Options& options) {
    // Most cases write `options` before or while judging the value, so a refused value may leave a
    // field changed. parse_arguments stops at the first message, so nothing reads it.
    bool good = true;
    switch (id) {
        case OptionId::output:
            options.output = value;
            good = !value.empty();
            break;
        case OptionId::format:
            good = value == "c" || value == "rle";
            options.format = value == "rle" ? Format::rle : Format::c;
            break;
        case OptionId::name:
            // A keyword is looked for before the identifier test, so it gets TAKEN_NAME with the
            // keyword reason. A name that is not an identifier gets BAD_NAME even when name_taken
            // would also object. Any other taken reason comes last.
            if (const char* taken = name_taken(value); is_keyword_reason(taken)) {
                return line(msg::TAKEN_NAME, value, taken);
            }
            if (!is_c_identifier(value)) {
                return line(msg::BAD_NAME, value);
            }
            if (const char* taken = name_taken(value)) {
                return line(msg::TAKEN_NAME, value, taken);
            }
            options.name = value;
            break;
        case OptionId::section:
            good = parse_section(value);
            options.section = value;
            break;
        case OptionId::align:
            good = parse_align(value, options.align);
            break;
        case OptionId::max_pixels:
            // Nineteen digits stay below 10^19, under the 64-bit maximum, so std::stoull cannot
            // overflow. The assignment sits inside the && and runs only when the text is all
            // digits; zero is then refused.
            good = !value.empty() && value.size() <= 19 && value.find_first_not_of("0123456789") == std::string::npos &&
                   (options.max_pixels = std::stoull(value)) != 0;
            break;
        case OptionId::jobs:
            // 1 to 999: more than the cores only waits on the disk.
            good = !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos &&
                   (options.jobs = static_cast<unsigned>(std::stoul(value))) != 0;
            break;
        case OptionId::marks:
            // parse_marks writes `options.marks` itself; a value over 65535 is refused here.
            good = parse_marks(value, options.marks);
            break;
        case OptionId::dither:
            good = value == "none" || value == "ordered" || value == "diffusion" || value == "runs";
            options.dither = value == "ordered"     ? Dither::ordered
                             : value == "diffusion" ? Dither::diffusion
                             : value == "runs"      ? Dither::runs
                                                    : Dither::none;
            break;
        case OptionId::background:
            good = parse_background(value, options.background);
            break;
        case OptionId::colour_profile:
            good = parse_use(value, options.interpretation.colour_profile);
            break;
        case OptionId::exif_orientation:
            good = parse_use(value, options.interpretation.exif_orientation);
            break;
        case OptionId::rotate:
            good = value == "0" || value == "90" || value == "180" || value == "270";
            // std::stoul runs only once the value is one of the four listed texts, so it never
            // sees anything else.
            options.rotate = good ? static_cast<unsigned>(std::stoul(value)) : 0;
            break;
        case OptionId::flip:
            good = value == "none" || value == "horizontal" || value == "vertical";
            options.flip = value == "horizontal" ? Flip::horizontal
                           : value == "vertical" ? Flip::vertical
                                                 : Flip::none;
            break;
        case OptionId::fit:
            // --fit and --size return parse_size's own message (BAD_SIZE, NO_SIZE or SIZE_OVER)
            // instead of the general BAD_VALUE.
            return parse_size(option, value, options.fit);
        case OptionId::size:
            return parse_size(option, value, options.size);
        // parse_arguments handles the options that take no value itself, so these cases do nothing
        // here.
        case OptionId::progmem:
        case OptionId::preview:
        case OptionId::alpha:
        case OptionId::help:
        case OptionId::version:
            break;
    }
    return good ? std::string() : line(msg::BAD_VALUE, option, value);
}

// A word as a POSIX shell takes it: as it is when nothing in it is
// special, else in single quotes.
std::string shell_word(std::string_view word) {
    // Words made only of these characters are left bare. Anything else, the empty word included,
    // goes in single quotes, each quote inside becoming '\'' : it's gives 'it'\''s'.
    constexpr std::string_view PLAIN =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.,:/=+@%-";
    if (!word.empty() && word.find_first_not_of(PLAIN) == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted(1, '\'');
    for (const char c : word) {
        if (c == '\'') {
            quoted.append("'\\''");
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

void json_string(std::string& out, std::string_view text) {
    // Quotes and backslashes are escaped and each newline becomes a space, so a multi-line help
    // text is one line in the page's JSON.
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

// Anything not starting with '-', a lone "-", and every argument after "--" is a picture. --help
// and --version return at once, before check_together runs. Other options fill `options` in order,
// a repeated one overwriting the last, and the first refusal ends parsing.
Parsed parse_arguments(std::span<const std::string> arguments, Options& options) {
    const auto usage_error = [](std::string message) { return Parsed{Asked::usage_error, std::move(message)}; };
    bool more_options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (!more_options || arg.size() < 2 || arg[0] != '-') {
            options.images.push_back(arg);
            continue;
        }
        if (arg == "--") {
            more_options = false;
            continue;
        }
        // --option=VALUE, -oVALUE, or the option alone.
        std::string option = arg;
        std::string value;
        bool has_value = false;
        // rfind at 0 tests for a "--" prefix; "--output=a=b" splits at the first '=', giving the
        // value "a=b".
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            option = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            has_value = true;
        } else if (arg.rfind("--", 0) != 0 && arg.size() > 2) {
            const OptionRow* entry = find_option(arg.substr(0, 2));
            if (entry != nullptr && !entry->value.empty()) {
                option = arg.substr(0, 2);
                value = arg.substr(2);
                has_value = true;
            }
        }
        const OptionRow* entry = find_option(option);
        if (entry == nullptr) {
            return usage_error(line(msg::UNKNOWN_OPTION, arg));
        }
        if (entry->value.empty()) {
            if (has_value) {
                return usage_error(line(msg::NO_VALUE_TAKEN, option));
            }
            switch (entry->id) {
                case OptionId::help: return {Asked::help, {}};
                case OptionId::version: return {Asked::version, {}};
                case OptionId::preview: options.preview = true; break;
                case OptionId::alpha: options.alpha = true; break;
                case OptionId::progmem: options.progmem = true; break;
                default: break;
            }
            continue;
        }
        if (!has_value) {
            if (i + 1 == arguments.size()) {
                return usage_error(line(msg::MISSING_VALUE, option));
            }
            // The next argument is taken as the value even when it starts with '-', so "-o -x"
            // sets the output to "-x".
            value = arguments[++i];
        }
        if (std::string refused = take_value(entry->id, option, value, options); !refused.empty()) {
            return usage_error(std::move(refused));
        }
    }
    // The rules that join options run only once all arguments are read, since a later argument can
    // change an earlier one's meaning.
    if (std::string refused = check_together(options); !refused.empty()) {
        return usage_error(std::move(refused));
    }
    return {};
}

// Checks run in this order, and only the first failure is reported. A --marks value of 0 or more
// counts as given, matching command_line. --alpha is refused with any background other than black
// (0, 0, 0).
std::string check_together(const Options& options) {
    if (options.images.empty()) {
        return msg::NO_IMAGE;
    }
    if (!options.name.empty() && options.images.size() != 1) {
        return msg::NAME_TAKES_ONE;
    }
    if (options.format != Format::c &&
        (!options.section.empty() || options.align != 0 || options.progmem || options.marks >= 0)) {
        // Names the first of the C-only options set, in the order section, align, progmem, marks.
        return line(msg::C_ONLY, !options.section.empty() ? "--section"
                                 : options.align != 0     ? "--align"
                                 : options.progmem        ? "--progmem"
                                                          : "--marks");
    }
    if (!options.section.empty() && options.progmem) {
        return msg::SECTION_AND_PROGMEM;
    }
    if (options.fit != Size{} && options.size != Size{}) {
        return msg::FIT_AND_SIZE;
    }
    const Rgb b = options.background;
    if (options.alpha && (b.r != 0 || b.g != 0 || b.b != 0)) {
        return msg::ALPHA_AND_BACKGROUND;
    }
    return {};
}

// Each row's name column is two spaces, the short name and ", " when there is one, then the long
// name and "=VALUE". A name of 21 characters gets two spaces of padding; at 22 or more the text
// starts on the next line at column 23.
std::string help_text() {
    std::string help = HELP_INTRO;
    for (const OptionRow& entry : OPTION_TABLE) {
        std::string name(2, ' ');
        if (!entry.short_name.empty()) {
            name.append(entry.short_name).append(", ");
        }
        name.append(entry.long_name);
        if (!entry.value.empty()) {
            name.append("=").append(entry.value);
        }
        help += name;
        if (name.size() + 2 > TEXT_COLUMN) {
            help.append("\n").append(TEXT_COLUMN, ' ');
        } else {
            help += std::string(TEXT_COLUMN - name.size(), ' ');
        }
        // Every newline in a help text is followed by TEXT_COLUMN spaces, so continuation lines
        // line up under the first.
        for (const char c : entry.help) {
            help += c;
            if (c == '\n') {
                help += std::string(TEXT_COLUMN, ' ');
            }
        }
        help += '\n';
    }
    return help;
}

std::string options_json() {
    std::string json = "[";
    for (const OptionRow& entry : OPTION_TABLE) {
        if (!entry.page) {
            continue;
        }
        // The json starts as "[" with size 1, so only the first page row is preceded by a bare
        // newline and the rest by a comma too.
        json += json.size() > 1 ? ",\n" : "\n";
        json += "{\"name\": ";
        json_string(json, entry.long_name);
        json += ", \"value\": ";
        json_string(json, entry.value);
        json += ", \"help\": ";
        json_string(json, entry.help);
        json += "}";
    }
    return json + "\n]\n";
}

std::string command_line(const Options& options, std::string_view image) {
    // A default-built Options is the reference, so only settings that differ from it are written,
    // in a fixed order that does not depend on the order they were given.
    const Options defaults;
    std::vector<std::string> words = {"img2rle16"};
    if (options.output != defaults.output) {
        words.push_back("--output=" + options.output);
    }
    if (options.format == Format::rle) {
        words.push_back("--format=rle");
    }
    if (!options.name.empty()) {
        words.push_back("--name=" + options.name);
    }
    if (!options.section.empty()) {
        words.push_back("--section=" + options.section);
    }
    if (options.align != 0) {
        words.push_back("--align=" + std::to_string(options.align));
    }
    if (options.progmem) {
        words.push_back("--progmem");
    }
    if (options.marks >= 0) {
        words.push_back("--marks=" + std::to_string(options.marks));
    }
    if (options.max_pixels != defaults.max_pixels) {
        words.push_back("--max-pixels=" + std::to_string(options.max_pixels));
    }
    if (options.dither != Dither::none) {
        words.push_back(options.dither == Dither::ordered     ? "--dither=ordered"
                        : options.dither == Dither::diffusion ? "--dither=diffusion"
                                                              : "--dither=runs");
    }
    const Rgb b = options.background;
    if (b.r != 0 || b.g != 0 || b.b != 0) {
        char hex[8];
        // Six hex digits and the terminating NUL fit in the eight bytes.
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", b.r, b.g, b.b);
        words.push_back(std::string("--background=") + hex);
    }
    if (options.alpha) {
        words.push_back("--alpha");
    }
    if (!options.interpretation.colour_profile) {
        words.push_back("--colour-profile=ignore");
    }
    if (!options.interpretation.exif_orientation) {
        words.push_back("--exif-orientation=ignore");
    }
    if (options.rotate != 0) {
        words.push_back("--rotate=" + std::to_string(options.rotate));
    }
    if (options.flip != Flip::none) {
        words.push_back(options.flip == Flip::horizontal ? "--flip=horizontal" : "--flip=vertical");
    }
    // Each of --fit and --size is written only when set; check_together lets at most one through.
    for (const auto& [size, option] : {std::pair{options.fit, "--fit="}, std::pair{options.size, "--size="}}) {
        if (size != Size{}) {
            words.push_back(option + std::to_string(size.width) + "x" + std::to_string(size.height));
        }
    }
    if (options.preview) {
        words.push_back("--preview");
    }
    // A picture named like an option gets "--" in front so parse_arguments reads it back as a
    // picture. A lone "-" needs none, since it is already a picture there.
    if (image.size() > 1 && image[0] == '-') {
        words.push_back("--");
    }
    words.emplace_back(image);
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text.append(shell_word(word));
    }
    return text;
}

unsigned asked_orientation(const Options& options) {
    // --rotate maps to the EXIF orientation values 6, 3 and 8 and --flip to 2 or 4, with 1 for
    // none. then_orientation is passed the turn first and the mirror second.
    const unsigned turned = options.rotate == 90 ? 6 : options.rotate == 180 ? 3 : options.rotate == 270 ? 8 : 1;
    const unsigned mirror = options.flip == Flip::horizontal ? 2 : options.flip == Flip::vertical ? 4 : 1;
    return then_orientation(turned, mirror);
}

std::vector<std::string> file_suffixes(const Options& options) {
    std::vector<std::string> suffixes;
    // The C format always gives a header and a source file, whatever --alpha says. The rle format
    // adds a separate alpha file only with --alpha, and the preview PNG always comes last.
    if (options.format == Format::c) {
        suffixes = {".h", ".c"};
    } else {
        suffixes = {".rle"};
        if (options.alpha) {
            suffixes.push_back(".alpha.rle");
        }
    }
    if (options.preview) {
        suffixes.push_back(".preview.png");
    }
    return suffixes;
}

std::string picture_name(const Options& options, std::string_view image, std::string& name) {
    // Standard input has no file name to take a C name from, so it needs --name.
    if (image == "-" && options.name.empty()) {
        return msg::STDIN_NEEDS_NAME;
    }
    name = options.name.empty() ? name_from_file(image) : options.name;
    const std::string file(image);
    // Uses the same check order as take_value's --name case, with messages that also name the
    // file.
    if (const char* why = name_taken(name); is_keyword_reason(why)) {
        return formatted(msg::TAKEN_FILE_NAME, file.c_str(), name.c_str(), why);
    }
    if (!is_c_identifier(name)) {
        return line(msg::BAD_FILE_NAME, file, name);
    }
    if (const char* why = name_taken(name)) {
        return formatted(msg::TAKEN_FILE_NAME, file.c_str(), name.c_str(), why);
    }
    return {};
}

// Returns one message per name, "" when it clashes with no earlier picture. Only names without a
// clash are recorded, so each later name is compared only with those that were accepted.
std::vector<std::string> name_clashes(std::span<const std::string> images, std::span<const std::string> names) {
    // The pictures so far, by name and by their files' name without case.
    std::map<std::string, std::size_t, std::less<>> by_name;
    std::map<std::string, std::size_t> by_folded;
    const auto folded = [](std::string name) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return name;
    };
    // x_WIDTH's picture and x's, `stem` an earlier picture's or this one's.
    const auto macro_clash = [&](std::size_t stem, std::size_t macro) {
        return formatted(msg::MACRO_CLASH, images[stem].c_str(), images[macro].c_str(), names[stem].c_str(),
                         names[macro].c_str(), names[stem].c_str(), names[macro].c_str());
    };
    const auto clash = [&](std::size_t i) -> std::string {
        const std::string_view name = names[i];
        // An exact match is checked first, then a match ignoring ASCII case: with the files named
        // after the picture, "Logo" and "logo" would write NAME.c and NAME.h files that differ
        // only in case.
        if (const auto other = by_name.find(name); other != by_name.end()) {
            return formatted(msg::NAME_CLASH, images[other->second].c_str(), images[i].c_str(), names[i].c_str());
        }
        if (const auto other = by_folded.find(folded(names[i])); other != by_folded.end()) {
            return formatted(msg::CASE_CLASH, images[other->second].c_str(), images[i].c_str(),
                             names[other->second].c_str(), names[i].c_str());
        }
        // Macro clashes are checked both ways. With a suffix "_WIDTH", "logo_WIDTH" after "logo"
        // clashes with the earlier stem, and "logo" after "logo_WIDTH" clashes with the earlier
        // macro-like name; macro_clash always puts the stem's picture first.
        for (const std::string_view suffix : header_macro_suffixes()) {
            if (name.size() > suffix.size() && name.ends_with(suffix)) {
                if (const auto stem = by_name.find(name.substr(0, name.size() - suffix.size()));
                    stem != by_name.end()) {
                    return macro_clash(stem->second, i);
                }
            }
            if (const auto macro = by_name.find(std::string(name) + std::string(suffix)); macro != by_name.end()) {
                return macro_clash(i, macro->second);
            }
        }
        return {};
    };
    std::vector<std::string> clashes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        clashes.push_back(clash(i));
        if (clashes.back().empty()) {
            by_name.emplace(names[i], i);
            by_folded.emplace(folded(names[i]), i);
        }
    }
    return clashes;
}

std::string check_names(std::span<const std::string> images, std::span<const std::string> names) {
    // Reports only the first clash found, in the order the pictures were given.
    for (std::string& clash : name_clashes(images, names)) {
        if (!clash.empty()) {
            return clash;
        }
    }
    return {};
}

}  // namespace img2rle16
