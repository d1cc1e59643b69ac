/*
 * Runs the shared start-up with ClientProcessor, defaulting to port COM8.
 */
#include "client/ClientProcessor.h"
#include "client/ProgramEntry.h"

int main(int argc, char** argv) { return runProgram<ClientProcessor>(argc, argv, "\\\\.\\COM8"); }
