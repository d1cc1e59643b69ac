/*
 * Runs ServerProcessor through runProgram, passing a COM7 device path.
 */
#include "client/ProgramEntry.h"
#include "server/ServerProcessor.h"

int main(int argc, char** argv) { return runProgram<ServerProcessor>(argc, argv, "\\\\.\\COM7"); }
