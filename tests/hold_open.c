// SPDX-License-Identifier: MIT
// hold_open - a Windows program that holds a file open as another program
// may (reading it, and letting others read it but neither write, rename
// nor remove it), for the end-to-end tests of the Windows programs under
// wine:
//
//   hold_open FILE RELEASE
//
// prints "held" once FILE is open, holds it until a file RELEASE appears,
// then prints "released" and ends.
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: hold_open FILE RELEASE\n", stderr);
        return 2;
    }
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_open: %s: cannot open (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    puts("held");
    fflush(stdout);
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        Sleep(10);
    }
    CloseHandle(file);
    puts("released");
    return 0;
}
