/* A C program built against an installed Varnix through pkg-config:
     cc consumer.c $(pkg-config --cflags --libs varnix)
   consumer <8-bit BMP> <expected text> decodes the image and checks the text. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <varnix.h>

#include "../grey_bitmap.h"

/* Returns 2 on a wrong argument count, and 1 when the image cannot be read, memory runs out or the
   decode does not match. */
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: consumer <8-bit BMP> <expected text>\n");
        return 2;
    }
    GreyBitmap image;
    if (!ReadGreyBitmap(argv[1], &image)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    /* The decoder takes one pointer per row; each points into the contiguous pixels at r * cols. */
    uint8_t **rows = (uint8_t **)malloc(sizeof(uint8_t *) * (size_t)image.rows);
    if (rows == NULL) return 1;
    for (int32_t r = 0; r < image.rows; ++r) rows[r] = image.pixels + (size_t)r * (size_t)image.cols;

    DM_Decoder *decoder = Connect_DM_Decoder(image.rows, image.cols);
    const int32_t mode[9] = {1, 3, 3, 0, 0, 0, 0, 0, 0};
    DM_Options *options = Create_DM_Options(decoder, mode);
    const int32_t count = DecodeDM_Bits(options, image.rows, image.cols, rows);
    const DM_Info *info = GetDM_Info(options, 0);
    /* Passes only with exactly one symbol, record 0 present, non-negative rs_errors, text equal to
       the argument and "]d1" in the three bytes before the text. */
    int ok = count == 1 && info != NULL && info->rs_errors >= 0 && strcmp(info->text, argv[2]) == 0 &&
             memcmp(info->text - 3, "]d1", 3) == 0;
    printf("Varnix %s, C consumer: %d symbol(s), text \"%s\"\n", GetDMVersion(), (int)count,
           info != NULL ? info->text : "");
    /* The check and the print read info, taken from options, before the options and then the
       decoder are released. */
    Delete_DM_Options(&options);
    Disconnect_DM_Decoder(&decoder);
    free(rows);
    free(image.pixels);
    if (!ok) fprintf(stderr, "expected one symbol with \"%s\"\n", argv[2]);
    return ok ? 0 : 1;
}
