// SPDX-License-Identifier: MIT
// rle16-messages: prints the message tables of the programs (cli/messages.h)
// for the test of the manual pages, one message a line:
//
//   PROGRAM <tab> WHERE <tab> TEXT
//
// WHERE is DIAGNOSTIC, REASON, NAME_REASON or OUTPUT (see messages.h), or DECODER_ERROR for a text
// of rle_error_text that unrle16 reports through BAD_STREAM, or OPTION for
// an option of img2rle16's table (convert/options.h) as its manual page
// names it: "-o DIR, --output=DIR", "--preview". A final newline of a text
// is left out; no text holds another.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "cli/messages.h"
#include "convert/options.h"
#include "rle/rle.h"

namespace {

void print(const char* program, const char* where, const char* text) {
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    std::printf("%s\t%s\t%.*s\n", program, where, static_cast<int>(length), text);
}

}  // namespace

int main() {
#define PRINT_RLE16(name, where, text) print("rle16", #where, text);
#define PRINT_UNRLE16(name, where, text) print("unrle16", #where, text);
#define PRINT_IMG2RLE16(name, where, text) print("img2rle16", #where, text);
    RLE16_MESSAGES(PRINT_RLE16)
    UNRLE16_MESSAGES(PRINT_UNRLE16)
    IMG2RLE16_MESSAGES(PRINT_IMG2RLE16)
    // Every error a stream can have; a capacity is never set by unrle16, so
    // RLE_OVER_CAPACITY cannot be reported.
    for (const rle_error error : {RLE_BAD_HEADER, RLE_CUT_SHORT, RLE_NO_END_MARKER, RLE_TRAILING_BYTES}) {
        print("unrle16", "DECODER_ERROR", rle_error_text(error));
    }
    for (const img2rle16::OptionRow& option : img2rle16::OPTION_TABLE) {
        std::string tag;
        if (!option.short_name.empty()) {
            tag.append(option.short_name);
            if (!option.value.empty()) {
                tag.append(" ").append(option.value);
            }
            tag.append(", ");
        }
        tag.append(option.long_name);
        if (!option.value.empty()) {
            tag.append("=").append(option.value);
        }
        print("img2rle16", "OPTION", tag.c_str());
    }
    return std::ferror(stdout) != 0 || std::fclose(stdout) != 0;
}
