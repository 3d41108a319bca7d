/*
 * Hands the whole process to runProcess with its default startup options.
 */
#include "main_thread.h"

int main(int argc, char** argv) { return mervix::runProcess(argc, argv); }
