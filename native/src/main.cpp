/*
 * Enters the program by handing control straight to ziz::start_app.
 */
#include "lib/app.h"

int main() {
    ziz::start_app();
}
