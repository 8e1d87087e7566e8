/* SPDX-License-Identifier: MIT */
int show(void);

int main(void) {
    return show();
}
