/* SPDX-License-Identifier: MIT */
/* decode_alone FILE: the library's part of what img2rle16 does, alone:
   a PNG decoded by libpng row by row (to RGBA, 8 or 16 bits, as img2rle16
   asks for it), or a JPEG by libjpeg scanline by scanline (to RGBA, the
   accurate integer transform), and the rows dropped. The baseline that
   bench/converter measures img2rle16 against. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>

static int decode_png(FILE* in) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    png_bytep row = NULL;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        free(row);
        return 1;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    row = malloc(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
        png_read_row(png, row, NULL);
    }
    png_read_end(png, NULL);
    png_destroy_read_struct(&png, &info, NULL);
    free(row);
    return 0;
}

static int decode_jpeg(FILE* in) {
    struct jpeg_decompress_struct jpeg;
    struct jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&jpeg);
    jpeg_stdio_src(&jpeg, in);
    jpeg_read_header(&jpeg, TRUE);
    jpeg.out_color_space = JCS_EXT_RGBA;
    jpeg.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&jpeg);
    JSAMPROW row = malloc(4 * (size_t)jpeg.output_width);
    while (jpeg.output_scanline < jpeg.output_height) {
        jpeg_read_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    free(row);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: decode_alone FILE\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    unsigned char magic[4] = {0};
    if (in == NULL || fread(magic, 1, 4, in) != 4) {
        perror(argv[1]);
        return 1;
    }
    rewind(in);
    const int failed = magic[0] == 0x89 ? decode_png(in) : decode_jpeg(in);
    fclose(in);
    return failed;
}
